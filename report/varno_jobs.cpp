// A run on several jobs: the writer's side on the caller's thread, the jobs' on their own.
// See job_plan.h for how the chunks move from the jobs to the writer.
#include <sys/stat.h>

#include <new>
#include <thread>

#include "platform/core/application.h"
#include "platform/core/cancel.h"
#include "platform/core/clock.h"
#include "platform/core/date_time.h"
#include "platform/core/settings.h"
#include "platform/dataset/open_database.h"
#include "platform/db/snapshot.h"
#include "report/output_target.h"
#include "report/placeholder_scan.h"
#include "report/varno.h"

namespace varno {
namespace {

// How long a run renders on its own before it starts jobs: a report that ends sooner would
// spend more on starting them (threads, connections) than they save.
constexpr std::int64_t kHeadStartNs = 5'000'000;

// Tries at beginning every job's reading between two equal commit stamps before the run
// goes on serially, in the snapshot it already holds.
constexpr int kSnapshotTries = 20;

bool LineNames(TextView line, TSpecial kind) {
  TPlaceholderScan scan(line);
  TPlaceholderAt at;
  while (scan.Next(at)) {
    TPlaceholder placeholder;
    ParsePlaceholder(TShortText(at.Text), placeholder);
    if (FindSpecial(placeholder.Name) == kind) return true;
  }
  return false;
}

bool SectionNames(const TTemplateSection& section, TSpecial kind) {
  for (std::size_t i = 0; i < section.Lines.Count(); ++i) {
    if (LineNames(section.Lines[i], kind)) return true;
  }
  return false;
}

// The snapshot the jobs import while the run lasts, and the one before it again after.
class TImportScope {
 public:
  explicit TImportScope(const std::string& name) : FPrior(SnapshotToImport()) {
    SetSnapshotToImport(name);
  }
  ~TImportScope() { SetSnapshotToImport(FPrior); }
  TImportScope(const TImportScope&) = delete;
  TImportScope& operator=(const TImportScope&) = delete;

 private:
  std::string FPrior;
};

// However the writer ends, the jobs are told and waited for before the plan goes.
struct TJobThreads {
  TJobPlan& Plan;
  std::vector<std::thread> Threads;
  ~TJobThreads() {
    Plan.Abandon();
    for (std::thread& thread : Threads) thread.join();
  }
};

std::string FailureText() {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return "Out of memory";
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unknown failure";
  }
}

}  // namespace

bool TVarno::NamesSpecial(TSpecial kind, int from_level) const {
  for (int level = from_level; level <= kLevels; ++level) {
    if (SectionNames(FSections.Header(level), kind) ||
        SectionNames(FSections.Footer(level), kind)) {
      return true;
    }
  }
  if (from_level > 1) return false;
  return SectionNames(FSections.PageHeader, kind) || SectionNames(FSections.PageFooter, kind) ||
         (FSplitNames && LineNames(FromUtf8(FTextFileName), kind));
}

std::string TVarno::WhyOneJob(TSnapshotWay& way, std::string& import) {
  if (std::string why = TemplateOneJobReason(); !why.empty()) return why;
  if (FShare == TSnapshotWay::kNone) {
    return "the database cannot share its snapshot with other connections";
  }
  way = FShare;
  import = FShareName;
  return {};
}

std::string TVarno::TemplateOneJobReason() const {
  if (FReportType != RTFile) return "the lines go to the window one at a time";
  if (DataSource()) return "level 1 follows a master of the caller's";
  if (FOutFile.WritesEachLine())
    return "the output is a terminal, which shows each line as it comes";
  if (Levels(1).Query->SQL().Count() == 0) return "level 1 has no SQL: it is one record";
  if (FPageLayout.Length > 0 && FTotals.PagesShowLower()) {
    return "the page header or footer shows totals of levels below 1, which run over every line "
           "before";
  }
  return {};
}

void TVarno::FindSnapshotShare() {
  // Before the run's first statement: PostgreSQL exports no snapshot from within a savepoint.
  FShare = TSnapshotWay::kNone;
  FShareName.clear();
  FShareStamp.reset();
  // A run that will not start jobs neither probes nor exports.
  if (FJobs <= 1 || !TemplateOneJobReason().empty()) return;
  // Held for the run: the connection the queries then share, whose snapshot the jobs read.
  FShareDatabase = OpenDatabase(FDataBaseName);
  TDatabaseBackend* database = FShareDatabase.get();
  try {
    if (!SnapshotToImport().empty()) {
      FShare = TSnapshotWay::kImport;
      FShareName = SnapshotToImport();
    } else if ((FShareStamp = database->CommitStamp())) {
      FShare = TSnapshotWay::kStamp;
    } else {
      FShareName = database->ExportSnapshot();
      FShare = TSnapshotWay::kImport;
    }
  } catch (const EDatabaseError&) {
    FShare = TSnapshotWay::kNone;  // the run goes on with one job
  }
}

bool TVarno::RunJobs(TSnapshotWay way, const std::string& import) {
  TDatabaseBackend* database = FShareDatabase.get();  // held since FindSnapshotShare
  // Enough parked files of a split for every job, within what a signal can clean up.
  const std::size_t files = FSplitNames ? std::max<std::size_t>(1, 64 / FJobs) : 0;
  // #Pages: a first pass over the chunks counts the pages, the second writes.
  const bool count_pages = FCountsPages && FPageLayout.Length > 0;
  TJobPlan plan(FJobs, files, count_pages ? 2 : 1);
  std::optional<TImportScope> importing;
  if (way == TSnapshotWay::kImport) importing.emplace(import);
  std::array<std::int32_t, kLevels> base;
  for (int i = 0; i < kLevels; ++i) base[i] = FLevels[i].TotalCount;
  FTotalBase = base[0];
  FRunBase = base;
  // Read before this thread's queries began: they are in the same snapshot as the jobs too.
  std::optional<std::uint64_t> stamp = FShareStamp;
  // A split's files are replaced by the writer only, in order: no head start for them.
  const bool head_start = !FSplitNames && !count_pages && HeadStart(plan);
  TJobThreads jobs{plan, {}};
  if (!head_start || !plan.Closed()) {
    for (int i = 0; i < FJobs; ++i) jobs.Threads.emplace_back(JobThread, this, &plan, i);

    // Every job has begun reading; with stamps, none changed between before and after.
    for (int tries = 1;; ++tries) {
      const std::string error = plan.WaitReady();
      if (!error.empty()) {
        plan.Decide(TJobPlan::TVerdict::kQuit);
        throw EVarnoError(error);
      }
      if (way != TSnapshotWay::kStamp || database->CommitStamp() == stamp) break;
      if (head_start) {
        // The head start read an older state: its lines go, and the jobs begin at record 1.
        plan.DropHeadStart();
        for (int i = 0; i < kLevels; ++i) FLevels[i].TotalCount = base[i];
      }
      if (tries == kSnapshotTries) {
        FOneJobReason = "the database changed while the jobs began reading";
        plan.Decide(TJobPlan::TVerdict::kQuit);
        return false;  // the serial walk starts again from record 1 in its own snapshot
      }
      stamp = database->CommitStamp();
      plan.Decide(TJobPlan::TVerdict::kAgain);
    }
    plan.Decide(TJobPlan::TVerdict::kGo);
  }

  // The writer: the chunks in order, each written as it comes.
  std::array<std::uint32_t, kLevels> counted{};  // wrapping as the counters do
  TChunkOutput out;
  FPageCounts.Units.clear();
  bool stopped_counting = false;
  for (int pass = count_pages ? 0 : 1; pass < 2; ++pass) {
    counted = {};
    for (int i = 0; i < kLevels; ++i) FLevels[i].TotalCount = base[i];
    TJobPlan::TPassEnd end;
    end.Chunks = 0;
    bool dry = false;
    for (bool ended = false; !ended;) {
      const bool got = plan.Next(out, std::chrono::milliseconds(10));
      ProcessMessages();
      if (FStopped) plan.Stop();
      ShowJobsStatus(plan, counted[0]);
      if (!got) {
        if ((dry = plan.Dry())) break;  // stopped before the next chunk began
        continue;
      }
      WriteChunk(out);
      if (out.End == TChunkEnd::kRunning) continue;
      FPageCounts.Units.insert(FPageCounts.Units.end(), out.PageUnits.begin(), out.PageUnits.end());
      end.Chunks = out.Index + 1;
      end.StopAfter = out.Dispatches;
      for (int i = 0; i < kLevels; ++i) {
        counted[i] += static_cast<std::uint32_t>(out.Records[i]);
        FLevels[i].TotalCount =
            static_cast<std::int32_t>(static_cast<std::uint32_t>(base[i]) + counted[i]);
      }
      Levels(1).GroupCount = static_cast<std::int32_t>(counted[0]);
      switch (out.End) {
        case TChunkEnd::kRunning:
        case TChunkEnd::kDone:
          break;
        case TChunkEnd::kEnded:
          ended = true;
          break;
        case TChunkEnd::kStopped:
          FStopped = true;
          ended = true;
          break;
        case TChunkEnd::kFailed:
          throw EVarnoError(out.Error);
      }
    }
    if (pass == 0) {
      // The pages are counted: the second pass writes up to where the first one ended, and
      // stops there as it stopped (or where a stop cut its data short).
      // A stop the writer has not seen yet may have cut a job's statement short already.
      stopped_counting = FStopped || StopRequested();
      if (!stopped_counting) {
        end = {};
      } else if (!dry) {
        end.Stops = true;
        end.Cut = out.End != TChunkEnd::kStopped;
      }  // else no chunk was out: those before are whole
      FStopped = false;
      ClearStopRequest();
      // The stop is already where the counting pass put it: the signal that stays set is
      // not a new one.
      FReplayStop = stopped_counting;
      plan.StartPass(FPageCounts.Units, end);
    }
  }
  FReplayStop = false;
  if (stopped_counting) FStopped = true;
  return true;
}

bool TVarno::CountedWithinHeadStart() {
  // #Pages: this thread counts for as long as a head start lasts. A report counted by then is
  // small, and written on this thread too; else the jobs count it again and write it.
  FPageCounts.Units.clear();
  FCountTimedOut = false;
  FCountUntil = CoarseNowNs() + kHeadStartNs;
  CountPages();
  FCountUntil = 0;
  if (!FCountTimedOut) return true;
  FCountTimedOut = false;
  FStopped = false;
  FReplayStop = false;
  FReplayCut = false;
  FStopAt = 0;
  FPageCounts.Units.clear();
  return false;
}

bool TVarno::HeadStart(TJobPlan& plan) {
  // This thread's walk, from record 1 into the plan's first chunk, for as long as a report
  // too small to gain from jobs would take: the jobs begin after it, or not at all.
  const TChunkTake take = plan.BeginHeadStart();
  auto sink = std::make_unique<TChunkSink>(plan, FOutFile.EncodedLinePage(),
                                           FLineEnd == TLineEnd::kLf ? "\n" : "\r\n");
  TChunkSink* chunk = sink.get();
  chunk->SetChunk(take.Index);
  std::unique_ptr<TTextSink> channel = FOutFile.Swap(std::move(sink));
  std::array<std::int32_t, kLevels> before;
  for (int i = 0; i < kLevels; ++i) before[i] = FLevels[i].TotalCount;
  TChunkEnd end = TChunkEnd::kDone;
  std::string error;
  std::int32_t at = 1;
  try {
    FPages.ResetUnits();
    StartPages(&FOutFile);
    Levels(1).GroupCount = 0;
    FTotals.StartLevel(1);
    const std::int64_t until = CoarseNowNs() + kHeadStartNs;
    if (!RunChunk(take.Last, at, [&] {
          return CoarseNowNs() >= until || chunk->Written() >= TJobPlan::kHeldBytes;
        })) {
      end = TChunkEnd::kEnded;
    }
    if (FStopped) end = TChunkEnd::kStopped;
    if (end != TChunkEnd::kDone) FPages.Finish();
  } catch (...) {
    error = FailureText();
    end = TChunkEnd::kFailed;
  }
  if (FPageLayout.Length > 0) plan.PutPages(take.Index, PagesHandover(end == TChunkEnd::kFailed));
  std::array<std::int32_t, kLevels> records;
  for (int i = 0; i < kLevels; ++i) {
    records[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(FLevels[i].TotalCount) -
                                           static_cast<std::uint32_t>(before[i]));
  }
  const std::size_t bytes = chunk->Flush();
  FOutFile.Swap(std::move(channel));
  plan.EndHeadStart(at, end, records, bytes, error);
  return true;
}

void TVarno::ShowJobsStatus(const TJobPlan& plan, std::uint32_t placed) {
  if (!FInfoPanel || !FInfoPanel->ShowsProgress()) return;
  // Level 1's records written so far, and the records of every level the jobs visited.
  Text& caption = FStatusTexts[0].Caption;
  caption = U"1 : ";
  AppendInteger(static_cast<std::int32_t>(placed), caption);
  caption += U" : ";
  AppendInteger(Levels(1).TotalCount, caption);
  FStatusTexts[0].Group = -1;  // written anew by the next serial status
  FInfoPanel->SetProgress(caption, plan.VisitedByAll());
}

void TVarno::WriteChunk(TChunkOutput& out) {
  for (TChunkPiece& piece : out.Pieces) {
    if (piece.TextLines.empty()) {
      FOutFile.WriteEncodedLines(piece.Bytes(), piece.Lines);
    } else {
      for (const Text& line : piece.TextLines) FOutFile.WriteLine(line);
    }
  }
  out.Pieces.clear();
  for (TPendingFile& file : out.Files) {
    if (!file.Sink) {
      try {
        FSplitNames->Claim(file.File.FileName, file.File.Record);
      } catch (EVarnoError& e) {
        e.AddContext("level 1");
        throw;
      }
      continue;
    }
    std::unique_ptr<TTextSink> sink = std::move(file.Sink);
    sink->Close();
    TellSplitFile(file.File);
  }
  out.Files.clear();
}

std::unique_ptr<TVarno> TVarno::MakeJob(TJobPlan& plan) const {
  auto job = std::make_unique<TVarno>();
  job->SetReport(FReport);
  job->FTemplateFileName = FTemplateFileName;
  job->FRunInputs = FSplitInputs;
  job->FSplitFolder = FSplitFolder;
  job->FParams = FParams;
  job->FTextFileName = FTextFileName;
  job->FDataBaseName = FDataBaseName;
  job->FReportType = RTFile;
  job->FOEMConvert = FOEMConvert;
  job->FOutputCodePage = FOutputCodePage;
  job->FLineEnd = FLineEnd;
  job->FSplitOutput = FSplitOutput;
  job->FShardIndex = FShardIndex;
  job->FShardCount = FShardCount;
  job->FJob = &plan;
  job->FSinkPage = FSplitNames ? nullptr : FOutFile.EncodedLinePage();
  job->FTotalBase = FTotalBase;
  job->FFieldsWanted = !FSplitFileHooks.empty();
  // The page sections' figures of level 1's fields run over every record before too.
  job->FLevelOneRuns = FTotals.RunsOver(1) || (FPageLayout.Length > 0 && FTotals.Shows(0));
  job->FCountsLower = NamesSpecial(TSpecial::kTotalCount, 2);
  job->FChainsPages = FPageLayout.Length > 0 && !FSplitNames;
  job->FRunBase = FRunBase;
  return job;
}

void TVarno::JobThread(const TVarno* model, TJobPlan* plan, int index) {
  TConnectionScope connections;  // the job's own, in the run's snapshot
  TWorkerThread worker(&plan->StopFlag());
  for (;;) {
    std::unique_ptr<TVarno> job;
    std::string error;
    try {
      job = model->MakeJob(*plan);
      job->FVisited = &plan->Visited(index);
      error = job->SetUpJob();
    } catch (...) {
      error = FailureText();
    }
    const TJobPlan::TVerdict verdict = plan->Ready(error);
    if (verdict == TJobPlan::TVerdict::kAgain) continue;  // a new connection, a new snapshot
    if (verdict == TJobPlan::TVerdict::kGo && error.empty()) job->RunChunks();
    break;
  }
  plan->Done();
}

std::string TVarno::SetUpJob() {
  try {
    SplitTemplate();
    CompileSections();
    FPageLayout = ReadPageLayout(Settings().Profile());
    FChannelPage = FOutputCodePage ? FOutputCodePage
                   : FOEMConvert   ? &Settings().OemCodePage()
                                   : &Settings().AnsiCodePage();
    FOutFile.SetCodePage(*FChannelPage);
    FOutFile.SetLineEnd(FLineEnd);
    if (FSplitOutput) {
      FSplitNames = std::make_unique<TSplitNames>(ParseOutputTarget(FTextFileName, true).FileName);
      FSplitInputs = FRunInputs;
    } else {
      auto sink =
          std::make_unique<TChunkSink>(*FJob, FSinkPage, FLineEnd == TLineEnd::kLf ? "\n" : "\r\n");
      FChunkSink = sink.get();
      FOutFile.Open(std::move(sink));
    }
    // Level 1 alone: the details run with each chunk's first record (the run checked their
    // parameters). Its first row is read even after a stop, as the run read it before one.
    TQuery& first = *Levels(1).Query;
    first.SetDatabaseName(FDataBaseName);
    first.Connect();
    try {
      THeldStop held;
      first.Open();
    } catch (EVarnoError& e) {
      AddSqlContext(e, 1);
      throw;
    }
    FResolved = false;
    if (FCountsLower) OpenCounter();
    if (FLevelOneRuns) {
      // The figures find their fields before the first record passed is added: the details
      // run once for record 1 to give theirs.
      OpenDetails();
      CloseDetails();
    }
    FDispatches = 0;
    FPages.ResetUnits();
    if (!FSplitNames) StartPages(&FOutFile);
    return {};
  } catch (...) {
    return FailureText();
  }
}

void TVarno::OpenDetails() {
  for (int i = 2; i <= kLevels; ++i) {
    TQuery& query = *Levels(i).Query;
    if (query.SQL().Count() == 0) continue;
    query.SetDatabaseName(FDataBaseName);
    try {
      query.Open();
    } catch (EVarnoError& e) {
      AddSqlContext(e, i);
      throw;
    }
  }
  // The totals find their fields once every level is open.
  if (!FResolved) {
    FTotals.Resolve(FLevels, FParams, [this](std::size_t line) { return Where(line); });
    FResolved = true;
  }
}

void TVarno::CloseDetails() noexcept {
  for (int i = kLevels; i >= 2; --i) Levels(i).Query->Close();
}

void TVarno::RunChunks() {
  std::int32_t at = 1;  // the record level 1 stands on, unless at its end
  bool added = false;   // that record is in the figures of level 1's fields
  FTotals.StartLevel(1);
  std::int64_t clock_ns = 0;
  TThreadClock clock(&clock_ns);
  TChunkTake take;
  std::string rewind_error;
  for (int pass = 0;; ++pass) {
    // With #Pages the first pass counts pages, writing nothing, and the second writes.
    FCounting = pass + 1 < FJob->Passes();
    if (FChainsPages) {
      FPages.ResetUnits();
      StartPages(FCounting ? nullptr : &FOutFile);
    }
    while (FJob->Take(take)) {
      if (!RunJobChunk(take, at, added, clock_ns, rewind_error)) break;
    }
    if (!FJob->WaitPass(FPageCounts.Units)) return;
    try {
      // The second pass walks level 1 again from its first record, in the same snapshot.
      THeldStop held;
      FStopped = false;
      Move(1, true);
      at = 1;
      added = false;
      FTotals.StartLevel(1);
      if (FCounter) {
        FCounter->Queries[0]->First();
        FCounter->At = 1;
      }
    } catch (...) {
      rewind_error = FailureText();
    }
  }
}

bool TVarno::RunJobChunk(const TChunkTake& take, std::int32_t& at, bool& added,
                         std::int64_t& clock_ns, const std::string& rewind_error) {
  TQuery& first = *Levels(1).Query;
  // A level 1 field's figures run over every record before: the job adds the records it
  // passes, as the serial walk added them.
  const bool runs = FLevelOneRuns;
  clock_ns = take.ClockNs;
  FChunkIndex = take.Index;
  if (!rewind_error.empty()) {
    if (FChainsPages) FJob->PutPages(take.Index, PagesHandover(true));
    FJob->Finish(take.Index, TChunkEnd::kFailed, {}, 0, rewind_error);
    return false;
  }
  // Where the first pass stopped, the second stops too: after as many steps of the walk.
  const std::uint64_t start_dispatches = FDispatches;
  const std::uint64_t start_seen = FPages.BytesSeen();
  FReplayStop = take.Stops && !take.Cut;
  FReplayCut = take.Stops && take.Cut;
  FStopAt = FCutAfter = start_dispatches + take.StopAfter;
  // A split's files have pages of their own: #Pages reads them from the unit of the chunk's
  // first file on.
  if (FSplitNames && !FCounting && FCountsPages) FPages.SkipToUnit(take.UnitsBefore);
  bool counted = false;
  if (FCounter) {
    std::array<std::uint32_t, 2> counts{};
    try {
      CountChunk(take, counts);
      counted = true;
    } catch (...) {
      // The walk that renders meets the same failure, where the serial walk would.
    }
    if (counted) FJob->PutCounts(take.Index, counts);
    std::array<std::uint32_t, 2> base;
    if (!FJob->WaitBase(take.Index, base)) return false;  // the writer gave up
    for (int i = 0; i < 2; ++i) {
      FLevels[i + 1].TotalCount =
          static_cast<std::int32_t>(static_cast<std::uint32_t>(FRunBase[i + 1]) + base[i]);
    }
  }
  if (FChunkSink) FChunkSink->SetChunk(take.Index);
  if (FChainsPages) {
    // The first chunk starts the pages; any other keeps its lines until the one before
    // has handed on where its pages end.
    if (take.Index == 0) {
      FPages.ResetUnits();
      StartPages(FCounting ? nullptr : &FOutFile);
    } else {
      FPages.StartLog();
    }
    FKeptCount = 0;
  }
  bool rendered = false;
  std::array<std::int32_t, kLevels> before;
  for (int i = 0; i < kLevels; ++i) before[i] = FLevels[i].TotalCount;
  TChunkEnd end = TChunkEnd::kDone;
  std::string error;
  try {
    {
      // The records before the chunk are other jobs': passed with no detail open. A stop
      // that came meanwhile is seen at the chunk's first record, as the serial run saw it.
      THeldStop held;
      while (!first.Eof() && at < take.First) {
        if (runs && !added) FTotals.AddRecord(1);
        if (runs || at + 1 == take.First) {
          Move(1, false);  // a record whose fields are read
        } else {
          try {
            first.Pass();
          } catch (EVarnoError& e) {
            AddSqlContext(e, 1);
            throw;
          }
        }
        if (!first.Eof()) ++at;
        added = false;
      }
    }
    if (first.Eof()) {
      end = TChunkEnd::kEnded;
    } else {
      first.LimitRowsAhead(static_cast<std::uint32_t>(take.Last - at));
      OpenDetails();
      Levels(1).TotalCount = static_cast<std::int32_t>(static_cast<std::uint32_t>(FTotalBase) +
                                                       static_cast<std::uint32_t>(take.First - 1));
      Levels(1).GroupCount = take.First - 1;
      for (int i = 0; i < kLevels; ++i) before[i] = FLevels[i].TotalCount;
      rendered = true;
      if (!RunChunk(take.Last, at)) end = TChunkEnd::kEnded;
      added = true;
      if (FStopped) end = TChunkEnd::kStopped;
      CloseDetails();
    }
  } catch (...) {
    error = FailureText();
    end = TChunkEnd::kFailed;
    if (!FChunkSink) FOutFile.Abort();  // a split's file of the record that failed
  }
  if (FChainsPages) {
    // What was kept is laid out even before an error: the serial walk wrote it.
    try {
      TPageHandover before_chunk;
      if (FPages.Logging()) CatchUpPages(true, &before_chunk);
      if (end == TChunkEnd::kEnded || end == TChunkEnd::kStopped) {
        TReportLevel& lv = Levels(1);
        const std::int32_t total = lv.TotalCount;
        const std::int32_t group = lv.GroupCount;
        if (!rendered && !before_chunk.Row.empty()) {
          // The last page's footer shows the report's last record, the chunk before's.
          lv.Query->ShowRow(before_chunk.Row);
          lv.TotalCount = before_chunk.TotalCount;
          lv.GroupCount = before_chunk.GroupCount;
        }
        FPages.Finish();
        lv.TotalCount = total;
        lv.GroupCount = group;
      }
    } catch (...) {
      // An error the layout meets comes before the chunk's own, where there is one.
      error = FailureText();
      end = TChunkEnd::kFailed;
    }
    FJob->PutPages(take.Index, PagesHandover(end == TChunkEnd::kFailed));
  }
  std::array<std::int32_t, kLevels> records;
  for (int i = 0; i < kLevels; ++i) {
    records[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(FLevels[i].TotalCount) -
                                           static_cast<std::uint32_t>(before[i]));
  }
  if (FCounter && !counted) {
    FJob->PutCounts(take.Index, {static_cast<std::uint32_t>(records[1]),
                                 static_cast<std::uint32_t>(records[2])});
  }
  FReplayStop = false;
  FReplayCut = false;
  std::size_t bytes = FChunkSink ? FChunkSink->Flush() : 0;
  if (FCounting) bytes = FPages.BytesSeen() - start_seen;  // what it would have written
  FJob->Finish(take.Index, end, records, bytes, error, FDispatches - start_dispatches,
               FCounting ? std::exchange(FPageCounts.Units, {}) : std::vector<std::int32_t>());
  return end == TChunkEnd::kDone;
}

void TVarno::KeepRecord() {
  if (!PageSectionsShown()) return;  // nothing shows the record
  if (FKeptCount == FKeptRecords.size()) FKeptRecords.emplace_back();
  KeepLevelOne(FKeptRecords[FKeptCount]);
  FPages.LogRecord(FKeptCount++);
}

void TVarno::CatchUpPages(bool wait, TPageHandover* taken) {
  const std::size_t before = FChunkIndex - 1;
  if (!wait && !FJob->PagesReady(before) && FPages.LoggedBytes() < TJobPlan::kHeldBytes) return;
  TPageHandover handover;
  if (!FJob->WaitPages(before, handover)) {
    throw EVarnoError("the run ended before this chunk's pages");  // never written
  }
  KeepLevelOne(FLive);
  FKeptShown = kNoKeptRecord;
  // However the layout ends, the fields show the walk's own record again.
  struct TLive {
    TVarno& Run;
    ~TLive() {
      if (Run.FKeptShown != kNoKeptRecord) Run.ShowLevelOne(Run.FLive);
      Run.FKeptShown = kNoKeptRecord;
      Run.FKeptCount = 0;
    }
  } live{*this};
  FPages.Replay(handover.State);
  if (taken) *taken = std::move(handover);
}

TPageHandover TVarno::PagesHandover(bool failed) const {
  TPageHandover handover;
  handover.Failed = failed;
  if (failed) return handover;
  handover.State = FPages.State();
  const TReportLevel& lv = FLevels[0];
  if (PageSectionsShown()) handover.Row = lv.Query->Row();
  handover.TotalCount = lv.TotalCount;
  handover.GroupCount = lv.GroupCount;
  return handover;
}

TVarno::TCounter::~TCounter() {
  // Each source before its query, the deepest level first, as the levels themselves go.
  for (int i = kLevels; i-- > 0;) {
    Sources[i].reset();
    Queries[i].reset();
  }
}

void TVarno::OpenCounter() {
  FCounter = std::make_unique<TCounter>();
  for (int i = 0; i < kLevels; ++i) {
    FCounter->Queries[i] = std::make_unique<TQuery>();
    FCounter->Sources[i] = std::make_unique<TDataSource>();
    FCounter->Sources[i]->SetDataSet(FCounter->Queries[i].get());
    TQuery& query = *FCounter->Queries[i];
    if (i > 0) query.SetDataSource(FCounter->Sources[i - 1].get());
    query.SetParamValues(&FParams);
    query.SetSQL(FSections.Sql(i + 1).Lines);
    query.SetDatabaseName(FDataBaseName);
  }
  THeldStop held;
  FCounter->Queries[0]->Open();
}

void TVarno::CountChunk(const TChunkTake& take, std::array<std::uint32_t, 2>& counts) {
  TQuery& first = *FCounter->Queries[0];
  std::int32_t& at = FCounter->At;
  {
    THeldStop held;
    while (!first.Eof() && at < take.First) {
      if (at + 1 == take.First) {
        first.Next();
      } else {
        first.Pass();
      }
      if (!first.Eof()) ++at;
    }
  }
  if (first.Eof()) return;
  auto close = [&] {
    for (int i = kLevels; i >= 2; --i) FCounter->Queries[i - 1]->Close();
  };
  try {
    for (int i = 1; i < kLevels; ++i) {
      if (FCounter->Queries[i]->SQL().Count() > 0) FCounter->Queries[i]->Open();
    }
    // The records the serial walk counts: every row of an open level, under each row above.
    for (;;) {
      CountBelow(2, counts);
      if (at == take.Last) break;
      first.Next();
      if (first.Eof()) break;
      ++at;
    }
  } catch (...) {
    close();
    throw;
  }
  close();
}

void TVarno::CountBelow(int level, std::array<std::uint32_t, 2>& counts) {
  if (level > kLevels) return;
  TQuery& query = *FCounter->Queries[level - 1];
  if (!query.Active()) {
    CountBelow(level + 1, counts);
    return;
  }
  query.First();
  while (!query.Eof()) {
    ++counts[level - 2];
    CountBelow(level + 1, counts);
    query.Next();
  }
}

bool TVarno::RunChunk(std::int32_t last, std::int32_t& at, const std::function<bool()>& enough) {
  // The serial walk of level 1 (RunLevel), from the chunk's first record to its last.
  TReportLevel& lv = Levels(1);
  TQuery& query = *lv.Query;
  while (!query.Eof() && !FStopped && !CutHere()) {
    if (FPages.Logging()) CatchUpPages(false);
    FPages.RecordStarts(1);
    IncrementCounter(lv.TotalCount);
    IncrementCounter(lv.GroupCount);
    FTotals.AddRecord(1);
    if (FPages.Logging()) KeepRecord();
    Dispatch();
    PrintLevel(1);
    if (at == last || (enough && enough())) return true;
    // The details run ahead within the chunk: the records after it are other jobs'.
    query.LimitRowsAhead(static_cast<std::uint32_t>(last - at - 1));
    Move(1, false);
    if (!query.Eof()) ++at;
  }
  return !query.Eof();
}

}  // namespace varno
