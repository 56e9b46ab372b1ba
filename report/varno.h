// The report component: a template of three nested levels run against a database.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/channel/text_file.h"
#include "platform/core/error.h"
#include "platform/core/memo.h"
#include "platform/core/panel.h"
#include "platform/core/string_list.h"
#include "platform/dataset/data_source.h"
#include "platform/dataset/param_values.h"
#include "platform/dataset/query.h"
#include "report/compiled_line.h"
#include "report/job_plan.h"
#include "report/output_guard.h"
#include "report/page_layout.h"
#include "report/page_writer.h"
#include "report/placeholder.h"
#include "report/report_level.h"
#include "report/special_names.h"
#include "report/split_file.h"
#include "report/split_folder.h"
#include "report/split_names.h"
#include "report/template_sections.h"
#include "report/totals.h"

namespace varno {

// Execute runs one report on the caller's thread; Stop, called from the message dispatch that
// a run makes once per record, ends it early. The panel and memo are the caller's. With jobs,
// Execute renders level 1's records on threads of its own (see job_plan.h) and writes and
// dispatches on the caller's.
class TVarno final : private TPageSections {
 public:
  static constexpr int kLevels = 3;

  TVarno();
  ~TVarno();
  TVarno(const TVarno&) = delete;
  TVarno& operator=(const TVarno&) = delete;

  // The template lines: the component's own list, which callers may fill directly.
  TStringList& Report() { return FReport; }
  const TStringList& Report() const { return FReport; }
  void SetReport(const TStringList& value);

  // The file the template came from, for messages that say where: "FILE:LINE: ...".
  const std::string& TemplateFileName() const { return FTemplateFileName; }
  void SetTemplateFileName(const std::string& value) { FTemplateFileName = value; }

  // What the run reads, gathered before anything was opened (PrepareRun): no file of a split
  // may replace one. Without it, a split gathers them by name when it starts.
  void SetRunInputs(std::shared_ptr<const TRunInputs> value) { FRunInputs = std::move(value); }

  // Values for the parameters that no master field binds. Before any output, a run refuses
  // a parameter that has neither a field nor a value.
  TParamValues& Params() { return FParams; }

  // OUTPUT as given: a run decodes it with ParseOutputTarget (and SplitOutput).
  const std::string& TextFileName() const { return FTextFileName; }
  void SetTextFileName(const std::string& value);
  const std::string& DataBaseName() const { return FDataBaseName; }
  void SetDataBaseName(const std::string& value);

  // The master of level 1, nullptr for none.
  TDataSource* DataSource() const;
  void SetDataSource(TDataSource* value);

  TPanel* InfoPanel() const { return FInfoPanel; }
  void SetInfoPanel(TPanel* value) { FInfoPanel = value; }
  TMemo* InfoMemo() const { return FInfoMemo; }
  void SetInfoMemo(TMemo* value) { FInfoMemo = value; }
  TReportType ReportType() const { return FReportType; }
  void SetReportType(TReportType value) { FReportType = value; }
  bool OEMConvert() const { return FOEMConvert; }
  void SetOEMConvert(bool value) { FOEMConvert = value; }
  // The code page of the output file, nullptr (the default) for the profile's: the OEM code
  // page with OEMConvert, else the ANSI one. The caller keeps it alive.
  void SetOutputCodePage(const TCodePage* value) { FOutputCodePage = value; }
  void SetLineEnd(TLineEnd value) { FLineEnd = value; }
  // One file per level 1 record: TextFileName is then a pattern whose last part holds level
  // 1's placeholders (see TSplitNames). Level 1 needs SQL; the output, a file name.
  bool SplitOutput() const { return FSplitOutput; }
  void SetSplitOutput(bool value) { FSplitOutput = value; }
  // Told of each file of a split once it is complete, in the order added; the caller keeps it.
  void AddSplitFileHook(TSplitFileHook* hook) { FSplitFileHooks.push_back(hook); }
  // A split writes only the files of level 1 records index + 1, index + 1 + count, ...: the
  // others are rendered and counted as in the whole run, and written nowhere.
  void SetShard(std::int32_t index, std::int32_t count) {
    FShardIndex = index;
    FShardCount = count;
  }

  // Level 1's records rendered by up to this many jobs at once, each over a connection of its
  // own in the run's one snapshot (1, the default: none). A run whose template shows a value
  // that a chunk of records cannot know alone, or whose database cannot share its snapshot,
  // runs on one; OneJobReason() then says why.
  void SetJobs(int value) { FJobs = value < 1 ? 1 : value; }
  const std::string& OneJobReason() const { return FOneJobReason; }

  // Level 1 to 3.
  TReportLevel& Levels(int level) { return FLevels[level - 1]; }
  const TReportLevel& Levels(int level) const { return FLevels[level - 1]; }

  // While a run writes again what its counting pass stopped at, the stop is already set.
  // True, and the run stopped, where the counting pass's data ended at a stop.
  bool CutHere();
  void Stop() {
    if (!FReplayStop) FStopped = true;
  }

  // Runs one report; true when it ended normally or was stopped, false after a failure, whose
  // reason LastError() then holds. Never throws.
  bool Execute();
  const std::string& LastError() const { return FLastError; }

 private:
  // Jobs. How the jobs' connections come to read the run's snapshot.
  enum class TSnapshotWay : std::uint8_t { kNone, kStamp, kImport };
  void FindSnapshotShare();
  std::string WhyOneJob(TSnapshotWay& way, std::string& import);
  // What keeps the run on one job whatever the database: its template, output or caller.
  std::string TemplateOneJobReason() const;
  bool NamesSpecial(TSpecial kind, int from_level) const;
  // False when the jobs could not begin in one snapshot: the run then goes on serially.
  bool RunJobs(TSnapshotWay way, const std::string& import);
  void WriteChunk(TChunkOutput& out);
  std::unique_ptr<TVarno> MakeJob(TJobPlan& plan) const;
  static void JobThread(const TVarno* model, TJobPlan* plan, int index);
  void ShowJobsStatus(const TJobPlan& plan, std::uint32_t placed);
  // A job's part, on its thread: the error that stopped it, empty for none.
  std::string SetUpJob();
  void RunChunks();
  // Level 1's records from the current one to last, or until enough() says so after one.
  bool RunChunk(std::int32_t last, std::int32_t& at, const std::function<bool()>& enough = {});
  // #All of levels 2 and 3: a job counts a chunk's records of those levels on queries of its
  // own before it renders the chunk, so that the chunks after it know where theirs start.
  struct TCounter {
    std::array<std::unique_ptr<TQuery>, kLevels> Queries;
    std::array<std::unique_ptr<TDataSource>, kLevels> Sources;
    std::int32_t At = 1;  // the record its level 1 stands on
    ~TCounter();
  };
  void OpenCounter();
  void CountChunk(const TChunkTake& take, std::array<std::uint32_t, 2>& counts);
  void CountBelow(int level, std::array<std::uint32_t, 2>& counts);
  bool HeadStart(TJobPlan& plan);
  // False when counting the pages takes longer than a head start: nothing counted then.
  bool CountedWithinHeadStart();
  // One chunk of a job's; false when the job takes no more in this pass.
  bool RunJobChunk(const TChunkTake& take, std::int32_t& at, bool& added, std::int64_t& clock_ns,
                   const std::string& rewind_error);
  // Pages over the whole report on jobs: level 1's record kept for the page sections, the
  // kept lines laid out once the chunk before has handed on (waiting for it, or only when it
  // has, unless too much is kept), and what this chunk hands on.
  void KeepRecord();
  bool PageSectionsShown() const { return !FPageHeaderLines.empty() || !FPageFooterLines.empty(); }
  void CatchUpPages(bool wait, TPageHandover* taken = nullptr);
  TPageHandover PagesHandover(bool failed) const;
  void OpenDetails();
  void CloseDetails() noexcept;

  void SplitTemplate();
  void OpenChannel();
  void StartSplitFile();
  void EndSplitFile();
  void ReadSplitFields(TSplitFile& file);
  // Measures a file replaced whole and tells the hooks of it.
  void TellSplitFile(TSplitFile& file);
  void OpenQueries();
  void CloseQueries() noexcept;
  void RunLevel(int level);
  void PrintLevel(int level);
  // First (or Next) on the level's query, its error or a detail's told where it stands.
  void Move(int level, bool first);
  // Adds the records of level and below, to the deepest that scope's header asks for, to
  // scope's figures before its header is printed.
  void LookAhead(int scope, int level);
  void CompileSections();
  void CheckParams(int level);
  // "FILE:LINE: level N SQL" in front of an error of the level's statement.
  void AddSqlContext(EVarnoError& e, int level) const;
  // Buffers a line is built in: the report's own, and those of the lines a page break writes
  // in the middle of one.
  struct TLineBuffers {
    Text Line;
    Text Channel;
    TLineBytes Encoded;
    TPlaceholderValues Values;
  };
  // Level 0 is the page header or footer: level 1's fields and the pages' figures. Lines of
  // the channel only (page sections, repeated headers) go to no memo.
  void PrintSection(const std::vector<TCompiledLine>& lines,
                    const std::vector<std::size_t>& numbers, int level, const char* section,
                    TLineBuffers& buffers, bool channel_only = false) {
    // Most footers are empty, and are asked for once a record.
    if (!lines.empty()) PrintLines(lines, numbers, level, section, buffers, channel_only);
  }
  void PrintLines(const std::vector<TCompiledLine>& lines, const std::vector<std::size_t>& numbers,
                  int level, const char* section, TLineBuffers& buffers, bool channel_only);
  // TPageSections
  void PrintPageHeader() override;
  void PrintPageFooter() override;
  void RepeatHeaders(int depth) override;
  void ShowKeptRecord(std::size_t record) override { FKeptWanted = record; }
  void PrintPageSection(const std::vector<TCompiledLine>& lines, const TTemplateSection& section,
                        const char* name);
  void StartPages(TTextFile* out);
  // Runs the report once writing nothing, for the pages #Pages counts; the walk that writes
  // then stops where this one stopped.
  void CountPages();
  // ProcessMessages, counted, so that the writing walk can stop where the counting one did.
  void Dispatch();
  // "FILE:LINE", or "line LINE" without a file name.
  std::string Where(std::size_t line) const;
  void ShowStatus(int level);
  void SetCaption(TextView caption);

  std::array<TReportLevel, kLevels> FLevels;
  TTextFile FOutFile;
  TStringList FReport;
  TReportType FReportType = RTFile;
  std::string FDataBaseName;
  std::string FTextFileName;
  std::string FTemplateFileName;
  TParamValues FParams;
  TTemplateSections FSections;
  TTotals FTotals;
  TPanel* FInfoPanel = nullptr;
  TMemo* FInfoMemo = nullptr;
  bool FOEMConvert = false;
  const TCodePage* FOutputCodePage = nullptr;
  TLineEnd FLineEnd = TLineEnd::kCrLf;
  bool FSplitOutput = false;
  std::unique_ptr<TSplitNames> FSplitNames;
  std::shared_ptr<const TRunInputs> FRunInputs;
  std::shared_ptr<const TRunInputs> FSplitInputs;    // FRunInputs, or gathered for this split
  std::shared_ptr<const TSplitFolder> FSplitFolder;  // its names as the run began
  std::vector<TSplitFileHook*> FSplitFileHooks;
  std::int32_t FShardIndex = 0;
  std::int32_t FShardCount = 1;
  bool FSkipFile = false;  // this record's file belongs to another shard
  TSplitFile FSplitFile;   // the file being written, for the hooks
  bool FStopped = false;
  std::string FLastError;
  // The header and footer lines of each level, parsed once per run.
  std::array<std::vector<TCompiledLine>, kLevels> FHeaderLines;
  std::array<std::vector<TCompiledLine>, kLevels> FFooterLines;
  // Reused for every line and record, so the run allocates nothing per line.
  TLineBuffers FBody;
  TLineBuffers FPageBuffers;
  // Pages: the layout, the page header and footer lines, the writer every line goes through.
  TPageLayout FPageLayout;
  std::vector<TCompiledLine> FPageHeaderLines;
  std::vector<TCompiledLine> FPageFooterLines;
  bool FCountsPages = false;  // a page header or footer shows #Pages
  TPageWriter FPages;
  TPageCounts FPageCounts;
  bool FCounting = false;  // the counting pass: nothing is written
  const TCodePage* FChannelPage = nullptr;
  std::uint64_t FDispatches = 0;
  std::uint64_t FStopAt = 0;  // the dispatch at which the counting pass stopped, 0 for none
  bool FReplayStop = false;
  // A driver that ends its statement at a stop (SQLite) can end the counting pass's data
  // before a record sees the stop: the writing pass then ends where that data ended.
  bool FReplayCut = false;
  std::uint64_t FCutAfter = 0;  // the dispatches the counting pass made before its data ended
  // The last status shown for each level, and the counters it shows.
  struct TStatusText {
    Text Caption;
    std::size_t GroupEnd = 0;
    std::int32_t Group = -1;
    std::int32_t Total = -1;
  };
  std::array<TStatusText, kLevels> FStatusTexts;
  int FJobs = 1;
  std::string FOneJobReason;
  // A job's own: the plan it works to, its channel, its chunk, what the model gave it.
  TJobPlan* FJob = nullptr;
  std::atomic<std::uint64_t>* FVisited = nullptr;
  TChunkSink* FChunkSink = nullptr;  // owned by FOutFile
  std::size_t FChunkIndex = 0;
  const TCodePage* FSinkPage = nullptr;
  std::int32_t FTotalBase = 0;  // level 1's TotalCount before the run
  bool FFieldsWanted = false;   // a split file's hooks read the record's fields
  bool FResolved = false;       // a job's totals have found their fields
  bool FLevelOneRuns = false;   // figures of a level 1 field run over the records before
  bool FCountsLower = false;    // a line shows #All of level 2 or 3
  std::array<std::int32_t, kLevels> FRunBase{};  // every level's TotalCount before the run
  std::unique_ptr<TCounter> FCounter;
  bool FChainsPages = false;     // pages over the whole report: each chunk's laid out in turn
  std::int64_t FCountUntil = 0;  // the counting pass gives up then (0: never), for the jobs
  bool FCountTimedOut = false;   // it did: the jobs count the pages instead
  struct TKeptRecord {
    std::vector<TFieldValue> Row;
    std::int32_t TotalCount = 0;
    std::int32_t GroupCount = 0;
    std::vector<TFigures> PageFigures;  // of level 1's fields, up to this record
  };
  // Level 1's current record as the page sections see it, into `into`; and back.
  void KeepLevelOne(TKeptRecord& into) const;
  void ShowLevelOne(const TKeptRecord& kept);
  std::vector<TKeptRecord> FKeptRecords;  // the first FKeptCount are this chunk's
  std::size_t FKeptCount = 0;
  std::size_t FKeptWanted = 0;  // the kept record a page section shows while replaying
  std::size_t FKeptShown = kNoKeptRecord;
  static constexpr std::size_t kNoKeptRecord = ~std::size_t{0};
  TKeptRecord FLive;  // the walk's own record while kept ones are shown
  TSnapshotWay FShare = TSnapshotWay::kNone;
  std::string FShareName;  // the snapshot the jobs import
  std::shared_ptr<TDatabaseBackend> FShareDatabase;
  std::optional<std::uint64_t> FShareStamp;  // read before the run's queries began
};

}  // namespace varno
