// The jobs of a run on several threads: which level 1 records each renders, and the output
// they hand to the thread that writes it in record order.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/code_page.h"
#include "platform/core/text.h"
#include "platform/core/text_sink.h"
#include "platform/db/field_value.h"
#include "report/page_writer.h"
#include "report/split_file.h"

namespace varno {

// Design note. Level 1's records are cut into chunks of consecutive records, each rendered
// by one job over a connection of its own; every job reads the same snapshot, so a chunk's
// lines are the lines the serial walk gives for those records. What a chunk shows of the
// records before it, a job learns on its way to the chunk (level 1's counters and the
// figures of level 1's fields), or from the counts of levels 2 and 3 that each job gives for
// its chunk before it renders it (PutCounts, WaitBase: #All of those levels), or, for pages
// over the whole report, from the chunk before it once that is laid out (PutPages,
// WaitPages: see TPageWriter's kept lines). A template showing more than that (totals of a
// lower level in a page section) runs on one job, as TVarno decides before it starts any. So
// the writer only has to put the chunks' lines in order:
// - Chunks are handed out in record order (Take). A job walks its own level 1 statement
//   forward, without its details, to the first record of the chunk it takes, adding the
//   records it passes to level 1's figures. #Date and #Time read the time the chunk was
//   handed out (ClockNs), so that they never go back down the report.
// - A chunk's output is a queue of pieces of whole lines. The writer writes the pieces of the
//   chunk at the head as they come, so that the head streams; a job whose chunk is not yet the
//   head holds at most kHeldBytes and then waits (Put). At most two chunks a job are out
//   (taken, not yet written): memory grows with the jobs and kHeldBytes, never with the report.
// - A file of a split is written by its job and replaced whole only by the writer, in record
//   order, which also checks its name against every earlier record's and tells the hooks.
// - A chunk ends done, at the end of level 1's records, stopped, or failed. The writer stops
//   at the first chunk that does not end done: every chunk before it is written whole, it as
//   far as it came (a stop or an error of the serial walk at the same place), nothing after.
//   Once a chunk has ended so, or the writer has given up, Take gives out no more chunks.
//   After a stop it gives out one only while no chunk is out: the serial walk would show the
//   header and footer of the record it stopped at, the first not yet written.
// - #Pages takes two passes over the chunks, by the same jobs in the same snapshot: the first
//   counts the pages of each unit and writes nothing; the second hands out the same chunks
//   again and writes them, with every unit's pages known (StartPass, WaitPass). A stop or a
//   cut in the first pass ends the second at the same place: the same chunks up to the one
//   that stopped, and that one after as many of the walk's steps (dispatches) as in the first.
enum class TChunkEnd : std::uint8_t { kRunning, kDone, kEnded, kStopped, kFailed };

struct TChunkPiece {
  std::unique_ptr<char[]> Data;  // lines encoded, each with its line end
  std::size_t Used = 0;
  std::uint64_t Lines = 0;
  std::vector<Text> TextLines;  // the lines instead, for a channel that encodes them itself
  std::string_view Bytes() const { return {Data.get(), Used}; }
  std::size_t Size() const { return Used + TextLines.size() * 64; }
};

// A file of a split, written and parked (or, for another shard, only named).
struct TPendingFile {
  std::unique_ptr<TTextSink> Sink;  // null for a file of another shard
  TSplitFile File;
};

// What the pages of one chunk hand to the next: where they stand after its last record, and
// that record of level 1 with its counters, which the last page's footer shows when the
// next chunk finds no record.
struct TPageHandover {
  TPageState State;
  std::vector<TFieldValue> Row;
  std::int32_t TotalCount = 0;
  std::int32_t GroupCount = 0;
  bool Failed = false;  // the chunk failed: nothing after it is written
};

struct TChunkTake {
  std::size_t Index = 0;
  std::int32_t First = 0;  // level 1's record numbers in the run, from 1
  std::int32_t Last = 0;
  // The real time it was handed out, never before an earlier chunk's: what #Date and #Time
  // show in it.
  std::int64_t ClockNs = 0;
  // The second pass of a run that stopped in the first: this chunk stops (or its data ends,
  // Cut) after StopAfter dispatches, as it did in the first pass.
  bool Stops = false;
  bool Cut = false;
  std::uint64_t StopAfter = 0;
  // The second pass: the page units the first pass counted in the chunks before this one.
  std::size_t UnitsBefore = 0;
};

// What the writer takes from the head chunk at a time.
struct TChunkOutput {
  std::size_t Index = 0;
  std::deque<TChunkPiece> Pieces;
  std::vector<TPendingFile> Files;
  TChunkEnd End = TChunkEnd::kRunning;  // set once the chunk's last output is taken
  std::string Error;
  std::array<std::int32_t, 3> Records{};  // of each level, in the chunk
  std::uint64_t Dispatches = 0;           // the walk's steps in the chunk
  std::vector<std::int32_t> PageUnits;    // counting: the pages of the units ended in it
};

class TJobPlan {
 public:
  static constexpr std::size_t kChunkBytes = 256 * 1024;
  static constexpr std::size_t kHeldBytes = 1024 * 1024;
  static constexpr std::size_t kPieceBytes = 64 * 1024;
  // A piece is handed on once past kPieceBytes: room for one more line and its end.
  static constexpr std::size_t kPieceCapacity = kPieceBytes + 4 * kMaxLineLength + 2;

  // files_per_chunk bounds the parked files of a split (0: no split). passes: 2 for a run
  // that counts its pages first.
  TJobPlan(int jobs, std::size_t files_per_chunk, int passes = 1);

  int Jobs() const { return FJobs; }
  int Passes() const { return FPasses; }

  // How the first of two passes ended, for the second: Chunks of them are handed out again,
  // the last stopping (or cut) where it did.
  struct TPassEnd {
    std::size_t Chunks = ~std::size_t{0};
    bool Stops = false;
    bool Cut = false;
    std::uint64_t StopAfter = 0;
  };
  // The writer, once it has taken the first pass's last chunk: waits until every job has
  // ended the pass, then starts the second, in which units are the pages of each unit.
  void StartPass(const std::vector<std::int32_t>& units, const TPassEnd& end);
  // A job, once Take gives no more: waits for the next pass; false when none comes.
  bool WaitPass(std::vector<std::int32_t>& units);

  // Setting up: each job says when its connection has begun reading (or why it could not),
  // then waits to be told to go on, to begin again (the database changed meanwhile), or to
  // give up. The writer waits for all of them before it says.
  enum class TVerdict : std::uint8_t { kWaiting, kGo, kAgain, kQuit };
  TVerdict Ready(const std::string& error);
  // The first error a job gave, empty when every job is reading.
  std::string WaitReady();
  void Decide(TVerdict verdict);

  // The writer's own first chunk, from record 1, whose end it tells when it ends it: a run
  // renders on its own thread first, and starts jobs only when that takes long.
  TChunkTake BeginHeadStart();
  void EndHeadStart(std::int32_t last, TChunkEnd end, const std::array<std::int32_t, 3>& records,
                    std::size_t bytes, const std::string& error);
  // Forgets it, unwritten: the jobs begin at record 1 in a snapshot of their own.
  void DropHeadStart();

  // The records of levels 2 and 3 in a chunk, counted by its job before it renders it, for
  // the chunks after it: their #All goes on from there.
  void PutCounts(std::size_t chunk, const std::array<std::uint32_t, 2>& counts);
  // Waits until every chunk before this one has given its counts; false when the writer gave
  // up. base: the records of levels 2 and 3 before the chunk, in the run.
  bool WaitBase(std::size_t chunk, std::array<std::uint32_t, 2>& base);

  // Pages over the whole report: each chunk hands on where its pages end, in chunk order.
  void PutPages(std::size_t chunk, TPageHandover&& handover);
  // The handover of chunk `chunk` is in, without waiting.
  bool PagesReady(std::size_t chunk) const {
    return FPagesUpTo.load(std::memory_order_acquire) > chunk;
  }
  // Waits for it and takes it; false when the writer gave up or that chunk failed.
  bool WaitPages(std::size_t chunk, TPageHandover& handover);

  // A job's side.
  bool Take(TChunkTake& take);
  void Put(std::size_t chunk, TChunkPiece&& piece);
  void PutFile(std::size_t chunk, TPendingFile&& file);
  void Finish(std::size_t chunk, TChunkEnd end, const std::array<std::int32_t, 3>& records,
              std::size_t bytes, const std::string& error, std::uint64_t dispatches = 0,
              std::vector<std::int32_t> page_units = {});
  // A stop asked for, or a writer that gave up: the job ends its chunk at its next record.
  bool Stopping() const { return FStopping.load(std::memory_order_relaxed); }
  const std::atomic<bool>& StopFlag() const { return FStopping; }
  // Where job `job` (from 0) counts the records it has visited, for the progress shown.
  std::atomic<std::uint64_t>& Visited(int job) { return FVisited[job].Records; }
  std::uint64_t VisitedByAll() const;
  void Done();  // the job's thread is about to end

  // The writer's side. Waits up to tick for output of the head chunk; false when there was
  // none. With End set, the head moves on to the next chunk.
  bool Next(TChunkOutput& out, std::chrono::milliseconds tick);
  // No job runs and the head chunk was never taken: no output will come.
  bool Dry() const;
  // No more chunks are given out.
  bool Closed() const;
  void Stop();
  // The writer writes no more: every wait ends, and the jobs stop.
  void Abandon();

 private:
  struct TChunk {
    TChunkTake Take;
    std::deque<TChunkPiece> Pieces;
    std::size_t Held = 0;
    std::vector<TPendingFile> Files;
    TChunkEnd End = TChunkEnd::kRunning;
    std::string Error;
    std::array<std::int32_t, 3> Records{};
    std::uint64_t Dispatches = 0;
    std::vector<std::int32_t> PageUnits;
  };
  TChunk& At(std::size_t index) { return FChunks[index - FHead]; }
  // Under FLock: no chunk out, none written, the next one record 1's.
  void ForgetChunks();
  // A cache line each, as every job writes its own at every record.
  struct alignas(64) TVisited {
    std::atomic<std::uint64_t> Records{0};
  };

  const int FJobs;
  const std::size_t FFilesPerChunk;
  const int FPasses;
  int FPass = 0;
  int FBetweenPasses = 0;  // jobs waiting for the next pass
  std::vector<std::int32_t> FUnits;
  std::vector<TChunkTake> FPassTakes;    // the first pass's chunks, handed out again
  std::vector<std::size_t> FChunkUnits;  // the units each of them counted, then those before
  std::size_t FRetaken = 0;
  TPassEnd FPassEnd;
  mutable std::mutex FLock;
  std::condition_variable FJobWake;     // for jobs: a chunk written, a verdict, the writer gone
  std::condition_variable FWriterWake;  // for the writer: output, a job ready or gone
  std::deque<TChunk> FChunks;           // from the head, the chunks out
  std::size_t FHead = 0;                // the index of the chunk the writer writes
  std::int32_t FNextFirst = 1;
  bool FClosed = false;  // no more chunks: a chunk did not end done, or the writer gave up
  bool FAbandoned = false;
  std::atomic<bool> FStopping{false};
  int FReady = 0;
  int FRunning;
  std::string FSetupError;
  TVerdict FVerdict = TVerdict::kWaiting;
  std::uint64_t FVerdicts = 0;
  std::uint64_t FDoneBytes = 0;  // of the chunks finished, for the size of the next
  std::uint64_t FDoneRecords = 0;
  std::int64_t FClockNs = 0;  // the last chunk's ClockNs
  // Counts given ahead of the chunks before them, and the bases of the chunks out.
  std::map<std::size_t, std::array<std::uint32_t, 2>> FCountsAhead;
  std::map<std::size_t, std::array<std::uint32_t, 2>> FBases;
  std::size_t FCountedUpTo = 0;  // every chunk before it has given its counts
  std::array<std::uint32_t, 2> FCountedSum{};
  std::map<std::size_t, TPageHandover> FPageHandovers;
  std::atomic<std::size_t> FPagesUpTo{0};  // every chunk before it has handed on its pages
  std::unique_ptr<TVisited[]> FVisited;
};

// A job's channel: lines go into pieces of its current chunk, encoded in page (nullptr: kept
// as characters for a channel that encodes itself), each with line_end.
class TChunkSink : public TTextSink {
 public:
  TChunkSink(TJobPlan& plan, const TCodePage* page, std::string_view line_end)
      : FPlan(plan), FPage(page), FLineEnd(line_end) {}
  void SetChunk(std::size_t index) { FChunk = index; }
  // The bytes of the chunk so far.
  std::size_t Written() const { return FChunkBytes + FPiece.Size(); }
  // Hands what is held to the plan; the bytes written to the chunk so far.
  std::size_t Flush();

  void WriteLine(TextView line) override;
  const TCodePage* EncodedLinePage() const override { return FPage; }
  void WriteEncodedLine(std::string_view bytes) override;
  void Close() override {}
  void Abort() noexcept override {}

 private:
  void Full();

  TJobPlan& FPlan;
  const TCodePage* FPage;
  std::string FLineEnd;
  std::size_t FChunk = 0;
  std::size_t FChunkBytes = 0;
  TChunkPiece FPiece;
  std::size_t FCapacity = 0;  // of FPiece.Data, when set
  std::string FEncoded;
};

}  // namespace varno
