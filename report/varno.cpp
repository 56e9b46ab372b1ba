#include "report/varno.h"

#include <sys/stat.h>

#include <new>
#include <optional>

#include "platform/core/application.h"
#include "platform/core/cancel.h"
#include "platform/core/clock.h"
#include "platform/core/code_page.h"
#include "platform/core/error.h"
#include "platform/core/settings.h"
#include "platform/db/login_loop.h"
#include "report/output_guard.h"
#include "report/output_target.h"
#include "report/placeholder_scan.h"
#include "report/report_params.h"
#include "report/special_names.h"

namespace varno {
namespace {

bool NamesPages(const TTemplateSection& section) {
  for (std::size_t i = 0; i < section.Lines.Count(); ++i) {
    TPlaceholderScan scan(section.Lines[i]);
    TPlaceholderAt at;
    while (scan.Next(at)) {
      TPlaceholder placeholder;
      ParsePlaceholder(TShortText(at.Text), placeholder);
      if (FindSpecial(placeholder.Name) == TSpecial::kPages) return true;
    }
  }
  return false;
}

// Level 1's fields with the pages' numbers and figures, while a page section is substituted.
class TPageLevel {
 public:
  TPageLevel(TReportLevel& level, const TPageNumbers& numbers, const TLevelTotals& totals)
      : FLevel(level), FTotals(level.Totals) {
    level.Pages = &numbers;
    level.Totals = &totals;
  }
  ~TPageLevel() {
    FLevel.Pages = nullptr;
    FLevel.Totals = FTotals;
  }
  TPageLevel(const TPageLevel&) = delete;
  TPageLevel& operator=(const TPageLevel&) = delete;

 private:
  TReportLevel& FLevel;
  const TLevelTotals* FTotals;
};

}  // namespace

TVarno::TVarno() {
  for (int i = 0; i < kLevels; ++i) {
    TReportLevel& level = FLevels[i];
    level.Query = std::make_unique<TQuery>();
    level.Source = std::make_unique<TDataSource>();
    level.Source->SetDataSet(level.Query.get());
    if (i > 0) level.Query->SetDataSource(FLevels[i - 1].Source.get());
    level.Query->SetParamValues(&FParams);
    level.Totals = &FTotals.Level(i + 1);
    level.Params = &FParams;
  }
}

TVarno::~TVarno() {
  // Sources go before their queries' masters disappear; the run may have left nothing open.
  CloseQueries();
}

void TVarno::SetReport(const TStringList& value) {
  FReport.Clear();
  for (std::size_t i = 0; i < value.Count(); ++i) FReport.Add(value[i]);
}

void TVarno::SetTextFileName(const std::string& value) {
  FTextFileName = value;
}

void TVarno::SetDataBaseName(const std::string& value) {
  FDataBaseName = value;
}

TDataSource* TVarno::DataSource() const {
  return FLevels[0].Query->DataSource();
}

void TVarno::SetDataSource(TDataSource* value) {
  FLevels[0].Query->SetDataSource(value);
}

void TVarno::SplitTemplate() {
  // Deals a copy: the template itself stays as it is.
  FSections = DealTemplate(FReport);
  for (int i = 1; i <= kLevels; ++i) {
    TReportLevel& level = Levels(i);
    level.Header = FSections.Header(i).Lines;
    level.Footer = FSections.Footer(i).Lines;
    level.Query->SetSQL(FSections.Sql(i).Lines);
  }
  if (const std::size_t at = FSections.RepeatedPageSectionAt) {
    throw EVarnoError(Where(at) + ": '" + ToUtf8(FReport[at - 1]) +
                      "' stands a second time; each page section is given once");
  }
}

std::string TVarno::Where(std::size_t line) const {
  return FTemplateFileName.empty() ? "line " + std::to_string(line)
                                   : LineLocation(FTemplateFileName, line);
}

bool TVarno::Execute() {
  FLastError.clear();
  FSkipFile = false;
  const bool to_channel = FReportType == RTFile || FReportType == RTAll;
  try {
    std::optional<TLoginSharing> logins;  // the jobs log in as the run did
    if (FJobs > 1) logins.emplace();
    SplitTemplate();
    CompileSections();
    FPageLayout = TPageLayout();
    if (to_channel) {
      FPageLayout = ReadPageLayout(Settings().Profile());
      const std::string short_page =
          PageTooShort(FPageLayout.Length, FPageHeaderLines.size(), FPageFooterLines.size());
      if (!short_page.empty()) throw EVarnoError(short_page);
    }
    if (to_channel) OpenChannel();
    if ((FReportType == RTMemo || FReportType == RTAll) && FInfoMemo) FInfoMemo->Clear();
    FStopped = false;
    FReplayStop = false;
    FReplayCut = false;
    FStopAt = 0;
    FindSnapshotShare();
    OpenQueries();
    FTotals.Resolve(FLevels, FParams, [this](std::size_t line) { return Where(line); });
    FOneJobReason.clear();
    TSnapshotWay way = TSnapshotWay::kNone;
    std::string import;
    const bool counts_pages = to_channel && FPageLayout.Length > 0 && FCountsPages;
    bool counted = false;
    if (FJobs > 1 && (FOneJobReason = WhyOneJob(way, import)).empty() &&
        !(counted = counts_pages && CountedWithinHeadStart()) && RunJobs(way, import)) {
      CloseQueries();
      if (to_channel) FOutFile.Close();
      FSplitNames.reset();
      SetCaption(U"Done");
      return true;
    }
    if (!counted) {
      FPageCounts.Units.clear();
      if (counts_pages) CountPages();
    }
    FDispatches = 0;
    FPages.ResetUnits();
    if (!FSplitNames) StartPages(to_channel ? &FOutFile : nullptr);
    RunLevel(1);
    FReplayStop = false;
    FReplayCut = false;
    if (to_channel && !FSplitNames) FPages.Finish();
    CloseQueries();
    if (to_channel) FOutFile.Close();
    FSplitNames.reset();
    SetCaption(U"Done");
    return true;
  } catch (const std::bad_alloc&) {
    FLastError = "Out of memory";
  } catch (const std::exception& e) {
    FLastError = e.what();
  } catch (...) {
    FLastError = "Unknown failure";
  }
  // Close what the run opened: a file output is removed unfinished, the old file left as it was.
  FCounting = false;
  FReplayStop = false;
  FReplayCut = false;
  CloseQueries();
  FOutFile.Abort();
  FSplitNames.reset();
  SetCaption(U"Error");
  return false;
}

void TVarno::OpenChannel() {
  FChannelPage = FOutputCodePage ? FOutputCodePage
                 : FOEMConvert   ? &Settings().OemCodePage()
                                 : &Settings().AnsiCodePage();
  FOutFile.SetCodePage(*FChannelPage);
  FOutFile.SetLineEnd(FLineEnd);
  FSplitNames.reset();
  FSplitFolder.reset();
  const TOutputTarget target = ParseOutputTarget(FTextFileName, FSplitOutput);
  switch (target.Kind) {
    case TOutputKind::kSplit:
      if (FLevels[0].Query->SQL().Count() == 0) {
        throw EVarnoError("a report split into files needs SQL at level 1");
      }
      FSplitNames = std::make_unique<TSplitNames>(target.FileName);
      FSplitInputs = FRunInputs
                         ? FRunInputs
                         : std::make_shared<const TRunInputs>(FTemplateFileName, -1, FDataBaseName);
      FSplitFolder = std::make_shared<const TSplitFolder>(FSplitNames->Folder());
      return;  // each record opens its own file
    case TOutputKind::kPrinter:
      FOutFile.AssignPrn(target.Queue);
      break;
    case TOutputKind::kStandardOutput:
      FOutFile.AssignStandardOutput();
      break;
    case TOutputKind::kFile:
      FOutFile.Assign(target.FileName);
      break;
  }
  FOutFile.Rewrite();
}

void TVarno::StartPages(TTextFile* out) {
  std::array<std::size_t, kLevels> header_lines{};
  std::array<bool, kLevels> groups{};
  for (int i = 0; i < kLevels; ++i) {
    header_lines[i] = FHeaderLines[i].size();
    groups[i] = i + 1 < kLevels && FLevels[i + 1].Query->SQL().Count() > 0;
  }
  FTotals.StartPages();
  FPages.Start(FPageLayout, FPageHeaderLines.size(), FPageFooterLines.size(), header_lines, groups,
               out, this, FCountsPages ? &FPageCounts : nullptr);
}

void TVarno::CountPages() {
  // The same walk in the same snapshot, its lines substituted (so that errors come before any
  // output) and counted, nothing written; the counters start again for the walk that writes.
  std::array<std::int32_t, kLevels> totals;
  for (int i = 0; i < kLevels; ++i) totals[i] = FLevels[i].TotalCount;
  FCounting = true;
  FDispatches = 0;
  FPages.ResetUnits();
  if (!FSplitNames) StartPages(nullptr);
  RunLevel(1);
  if (!FSplitNames) FPages.Finish();
  FCounting = false;
  for (int i = 0; i < kLevels; ++i) FLevels[i].TotalCount = totals[i];
  if (FStopped) {
    FStopped = false;
    FReplayStop = true;
    // The walk that writes must read the records the counting one reached, which a driver
    // that stops its statements on a stop would not give.
    ClearStopRequest();
  } else if (StopRequested()) {
    // The stop ended a statement before any record saw it: the data ended there.
    FReplayStop = true;
    FReplayCut = true;
    FCutAfter = FDispatches;
    ClearStopRequest();
  }
}

bool TVarno::CutHere() {
  if (!FReplayCut || FDispatches != FCutAfter) return false;
  FReplayCut = false;
  FStopped = true;
  return true;
}

void TVarno::Dispatch() {
  ++FDispatches;
  if (FJob) {
    // A job's thread dispatches nothing: the writer's thread does, and tells the jobs. A
    // signal is seen at once, as the serial walk sees it: its statements see it already.
    FVisited->store(FDispatches, std::memory_order_relaxed);
    if (FJob->Stopping() || StopRequested() || (FReplayStop && FDispatches == FStopAt)) {
      FStopped = true;
    }
    return;
  }
  ProcessMessages();
  if (FCounting) {
    if (FCountUntil > 0 && CoarseNowNs() >= FCountUntil) {
      FCountTimedOut = true;  // not a stop: the jobs count instead
      FStopped = true;
    }
    if (FStopped && FStopAt == 0) FStopAt = FDispatches;
  } else if (FReplayStop && FDispatches == FStopAt) {
    FReplayStop = false;
    FStopped = true;
  }
}

void TVarno::StartSplitFile() {
  if (FCounting) {
    StartPages(nullptr);
    return;
  }
  FOutFile.Close();
  const std::int32_t record = Levels(1).TotalCount;
  FSkipFile = FShardCount > 1 &&
              static_cast<std::uint32_t>(record - 1) % static_cast<std::uint32_t>(FShardCount) !=
                  static_cast<std::uint32_t>(FShardIndex);
  try {
    // Every shard names and checks every file, so that a name that fails fails in each.
    const std::string& name = FSplitNames->Next(Levels(1), FBody.Values);
    // The writer checks the name against other jobs' records in record order.
    if (FJob) FJob->PutFile(FChunkIndex, TPendingFile{nullptr, TSplitFile{name, record, {}, 0, 0}});
    // A name made from a record's values may be any file: never one the run reads.
    const std::string_view base = std::string_view(name).substr(FSplitNames->Folder().size());
    const bool is_new = FSplitFolder && FSplitFolder->IsNew(base);
    if (is_new) {
      FSplitInputs->RefuseNew(FSplitFolder->Dev(), FSplitFolder->Ino(), base, name);
    } else {
      FSplitInputs->Refuse({TOutputKind::kFile, name});
    }
    if (FSkipFile) {
      StartPages(nullptr);  // another shard's file: its pages are laid out, written nowhere
      return;
    }
    if (is_new) {
      FOutFile.AssignNew(name, [inputs = FSplitInputs, name = std::string(name)] {
        inputs->Refuse({TOutputKind::kFile, name});
      });
    } else {
      FOutFile.Assign(name);
    }
    FSplitFile.FileName = name;
  } catch (EVarnoError& e) {
    e.AddContext("level 1");
    throw;
  }
  FSplitFile.Record = record;
  FOutFile.Rewrite();
  StartPages(&FOutFile);
}

void TVarno::EndSplitFile() {
  if (FSkipFile) {
    FSkipFile = false;
    return;
  }
  FSplitFile.Lines = FOutFile.LinesWritten();
  if (FJob) {
    // Replaced, measured and told of by the writer, in record order.
    TPendingFile file{FOutFile.Release(), FSplitFile};
    if (FFieldsWanted) ReadSplitFields(file.File);
    FJob->PutFile(FChunkIndex, std::move(file));
    return;
  }
  FOutFile.Close();
  if (FSplitFileHooks.empty()) return;
  ReadSplitFields(FSplitFile);
  TellSplitFile(FSplitFile);
}

void TVarno::ReadSplitFields(TSplitFile& file) {
  // The record's fields are read after its details ran: level 1 stays on its record.
  TQuery& query = *Levels(1).Query;
  file.Fields.resize(query.FieldCount());
  for (std::size_t i = 0; i < query.FieldCount(); ++i) {
    const TField& field = query.Fields(i);
    TSplitField& out = file.Fields[i];
    out.Name = ToUtf8(field.FieldName());
    std::string_view bytes;
    out.Value = field.AsUtf8(bytes) ? std::string(bytes) : ToUtf8(field.AsString());
    out.InFileName = FSplitNames->UsesField(field.FieldName());
  }
}

void TVarno::TellSplitFile(TSplitFile& file) {
  if (FSplitFileHooks.empty()) return;
  struct stat st;
  file.Bytes = stat(file.FileName.c_str(), &st) == 0 ? st.st_size : 0;
  for (TSplitFileHook* hook : FSplitFileHooks) hook->FileDone(file);
}

void TVarno::OpenQueries() {
  for (int i = 1; i <= kLevels; ++i) {
    TQuery& query = *Levels(i).Query;
    if (query.SQL().Count() == 0) continue;
    // A database that does not open, or a file of it that does not load, says so itself.
    query.SetDatabaseName(FDataBaseName);
    query.Connect();
    CheckParams(i);
    try {
      query.Open();
    } catch (EVarnoError& e) {
      AddSqlContext(e, i);
      throw;
    }
  }
}

void TVarno::AddSqlContext(EVarnoError& e, int level) const {
  std::size_t line = FSections.Sql(level).LineNumbers.front();
  if (const auto* sql = dynamic_cast<const ESqlError*>(&e); sql && sql->SqlLine() > 0) {
    line += sql->SqlLine() - 1;
  }
  e.AddContext(Where(line) + ": level " + std::to_string(level) + " SQL");
}

void TVarno::CheckParams(int level) {
  TQuery& query = *Levels(level).Query;
  TQuery* master = query.DataSource() ? query.DataSource()->DataSet() : nullptr;
  const TSqlText& sql = ParseSql(query.SQL());
  for (std::size_t i = 0; i < sql.ParamNames.size(); ++i) {
    const TextView name = sql.ParamNames[i];
    if (master && master->Active() && master->FindField(name)) continue;
    if (FParams.Find(name)) continue;
    const std::size_t line = FSections.Sql(level).LineNumbers.front() + sql.ParamLines[i] - 1;
    throw EDatabaseError(Where(line) + ": level " + std::to_string(level) +
                         " SQL: " + MissingParamMessage(name, level));
  }
}

void TVarno::CloseQueries() noexcept {
  for (TReportLevel& level : FLevels) {
    if (level.Query->Active()) level.Query->Close();
  }
  FShareDatabase.reset();
}

void TVarno::Move(int level, bool first) {
  try {
    TQuery& query = *Levels(level).Query;
    if (first) {
      query.First();
    } else {
      query.Next();
    }
  } catch (EVarnoError& e) {
    // A detail that failed to run again for the new row has closed: the error is its own.
    int failed = level;
    for (int j = kLevels; j > level; --j) {
      if (Levels(j).Query->SQL().Count() > 0 && !Levels(j).Query->Active()) failed = j;
    }
    AddSqlContext(e, failed);
    throw;
  }
}

void TVarno::RunLevel(int level) {
  TReportLevel& lv = Levels(level);
  lv.GroupCount = 0;
  FTotals.StartLevel(level);
  TQuery& query = *lv.Query;
  if (!query.Active()) {
    if (FStopped || CutHere()) return;
    Dispatch();
    FPages.RecordStarts(level);
    PrintLevel(level);
    return;
  }
  Move(level, true);
  while (!query.Eof() && !FStopped && !CutHere()) {
    if (FPages.Logging()) CatchUpPages(false);
    // Before the record counts: a page it breaks shows the totals up to the record before.
    FPages.RecordStarts(level);
    IncrementCounter(lv.TotalCount);
    IncrementCounter(lv.GroupCount);
    FTotals.AddRecord(level);
    Dispatch();
    ShowStatus(level);
    PrintLevel(level);
    Move(level, false);
  }
}

void TVarno::PrintLevel(int level) {
  FTotals.StartRecord(level);
  if (FTotals.Ahead(level)) LookAhead(level, level + 1);
  // A file's name may show the record's totals too.
  const bool split = level == 1 && FSplitNames;
  if (split) StartSplitFile();
  PrintSection(FHeaderLines[level - 1], FSections.Header(level).LineNumbers, level, "header",
               FBody);
  if (FPages.Logging() && FPageLayout.RepeatHeaders) {
    FPages.BeginRepeatBlock(level);
    PrintSection(FHeaderLines[level - 1], FSections.Header(level).LineNumbers, level, "header",
                 FPageBuffers, true);
    FPages.EndRepeatBlock();
  }
  FPages.HeaderDone(level);
  if (level < kLevels) RunLevel(level + 1);
  FPages.FooterStarts(level);
  PrintSection(FFooterLines[level - 1], FSections.Footer(level).LineNumbers, level, "footer",
               FBody);
  FPages.RecordEnds(level);
  if (split) {
    FPages.Finish();
    if (!FCounting) EndSplitFile();
  }
}

void TVarno::LookAhead(int scope, int level) {
  // The same moves as the walk makes, within the same snapshot, with nothing printed and no
  // counter counted; the walk then runs these details again from their first row.
  TQuery& query = *Levels(level).Query;
  const bool deeper = level < FTotals.Deepest(scope);
  if (!query.Active()) {
    if (deeper) LookAhead(scope, level + 1);
    return;
  }
  Move(level, true);
  while (!query.Eof() && !FStopped) {
    FTotals.AddAhead(scope, level);
    if (deeper) LookAhead(scope, level + 1);
    Dispatch();
    Move(level, false);
  }
}

void TVarno::CompileSections() {
  for (int i = 0; i < kLevels; ++i) {
    FHeaderLines[i].clear();
    for (const Text& line : FLevels[i].Header) FHeaderLines[i].emplace_back(line);
    FFooterLines[i].clear();
    for (const Text& line : FLevels[i].Footer) FFooterLines[i].emplace_back(line);
  }
  FPageHeaderLines.clear();
  for (const Text& line : FSections.PageHeader.Lines) FPageHeaderLines.emplace_back(line);
  FPageFooterLines.clear();
  for (const Text& line : FSections.PageFooter.Lines) FPageFooterLines.emplace_back(line);
  FCountsPages = NamesPages(FSections.PageHeader) || NamesPages(FSections.PageFooter);
  FTotals.Clear();
  for (const auto* page : {&FSections.PageHeader, &FSections.PageFooter}) {
    const char* name = page == &FSections.PageHeader ? "page header" : "page footer";
    for (std::size_t j = 0; j < page->Lines.Count(); ++j) {
      FTotals.Collect(0, page->Lines[j], page->LineNumbers[j], name);
    }
  }
  for (int i = 1; i <= kLevels; ++i) {
    const TTemplateSection& header = FSections.Header(i);
    for (std::size_t j = 0; j < header.Lines.Count(); ++j) {
      FTotals.Collect(i, header.Lines[j], header.LineNumbers[j], "header");
    }
    const TTemplateSection& footer = FSections.Footer(i);
    for (std::size_t j = 0; j < footer.Lines.Count(); ++j) {
      FTotals.Collect(i, footer.Lines[j], footer.LineNumbers[j], "footer");
    }
  }
}

void TVarno::PrintPageHeader() {
  PrintPageSection(FPageHeaderLines, FSections.PageHeader, "page header");
}

void TVarno::PrintPageFooter() {
  PrintPageSection(FPageFooterLines, FSections.PageFooter, "page footer");
}

void TVarno::PrintPageSection(const std::vector<TCompiledLine>& lines,
                              const TTemplateSection& section, const char* name) {
  if (FPages.Replaying() && FKeptShown != FKeptWanted) {
    ShowLevelOne(FKeptRecords[FKeptWanted]);
    FKeptShown = FKeptWanted;
  }
  TPageLevel page(Levels(1), FPages.Numbers(), FTotals.Level(0));
  PrintSection(lines, section.LineNumbers, 0, name, FPageBuffers, true);
}

void TVarno::KeepLevelOne(TKeptRecord& into) const {
  const TReportLevel& lv = FLevels[0];
  into.Row = lv.Query->Row();
  into.TotalCount = lv.TotalCount;
  into.GroupCount = lv.GroupCount;
  into.PageFigures.clear();
  for (const TLevelTotals::TEntry& entry : FTotals.Level(0).Entries()) {
    into.PageFigures.push_back(entry.Figures);
  }
}

void TVarno::ShowLevelOne(const TKeptRecord& kept) {
  TReportLevel& lv = Levels(1);
  lv.Query->ShowRow(kept.Row);
  lv.TotalCount = kept.TotalCount;
  lv.GroupCount = kept.GroupCount;
  std::vector<TLevelTotals::TEntry>& entries = FTotals.Level(0).Entries();
  for (std::size_t i = 0; i < entries.size() && i < kept.PageFigures.size(); ++i) {
    entries[i].Figures = kept.PageFigures[i];
  }
}

void TVarno::RepeatHeaders(int depth) {
  for (int level = 1; level <= depth; ++level) {
    PrintSection(FHeaderLines[level - 1], FSections.Header(level).LineNumbers, level, "header",
                 FPageBuffers, true);
  }
}

void TVarno::PrintLines(const std::vector<TCompiledLine>& lines,
                        const std::vector<std::size_t>& numbers, int level, const char* section,
                        TLineBuffers& buffers, bool channel_only) {
  const bool page_section = level == 0;
  TReportLevel& lv = Levels(page_section ? 1 : level);
  const bool to_channel = (FReportType == RTFile || FReportType == RTAll) && !FSkipFile;
  const bool to_memo =
      !channel_only && !FCounting && (FReportType == RTMemo || FReportType == RTAll) && FInfoMemo;
  // Lines only for the file go to it already encoded when their values allow; not when the
  // OEM conversion keeps lines within another page than the one they are written in.
  const bool oem_elsewhere = FOEMConvert && FOutputCodePage != nullptr;
  // The counting pass builds lines as the writing one will, in the output's page.
  const TCodePage* page = !to_channel || to_memo || oem_elsewhere ? nullptr
                          : FCounting                             ? FChannelPage
                                                                  : FOutFile.EncodedLinePage();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    bool encoded = false;
    try {
      encoded = page && lines[i].SubstituteEncoded(lv, *page, buffers.Encoded);
      if (!encoded) lines[i].Substitute(lv, buffers.Line, buffers.Values);
    } catch (EVarnoError& e) {
      e.AddContext(Where(numbers[i]) + ": " +
                   (page_section ? "" : "level " + std::to_string(level) + " ") + section);
      throw;
    }
    if (encoded) {
      FPages.WriteEncodedLine(buffers.Encoded.View());
      continue;
    }
    // Then the continuation lines of the values that wrap.
    do {
      if (to_channel) {
        if (FOEMConvert && !FCounting) {
          AnsiToOemBuff(buffers.Line, buffers.Channel, Settings().OemCodePage());
          FPages.WriteLine(buffers.Channel);
        } else {
          FPages.WriteLine(buffers.Line);
        }
      }
      if (to_memo) {
        try {
          FInfoMemo->AddLine(buffers.Line);
        } catch (...) {
          // A memo that refuses a line only lacks that line.
        }
      }
      // The page sections and repeated headers have the lines counted for them: a wrapped
      // value there shows its first line only.
    } while (!channel_only && !buffers.Values.Wraps.Empty() &&
             buffers.Values.Wraps.Next(buffers.Line));
  }
}

void TVarno::ShowStatus(int level) {
  if (!FInfoPanel || !FInfoPanel->ShowsProgress()) return;
  const TReportLevel& lv = Levels(level);
  TStatusText& status = FStatusTexts[level - 1];
  // Once per record, and from one record to the next both counters mostly grow by one: the
  // digits of the last status are counted up in place, and written anew only otherwise.
  auto count_up = [&](std::size_t end) {
    for (std::size_t i = end; i-- > 0 && status.Caption[i] != U' ';) {
      if (status.Caption[i] != U'9') {
        ++status.Caption[i];
        return true;
      }
      status.Caption[i] = U'0';
    }
    return false;  // one more digit
  };
  const bool next = lv.GroupCount > 0 && lv.GroupCount - 1 == status.Group && lv.TotalCount > 0 &&
                    lv.TotalCount - 1 == status.Total;
  if (!next || !count_up(status.GroupEnd) || !count_up(status.Caption.size())) {
    status.Caption.clear();
    AppendInteger(level, status.Caption);
    status.Caption += U" : ";
    AppendInteger(lv.GroupCount, status.Caption);
    status.GroupEnd = status.Caption.size();
    status.Caption += U" : ";
    AppendInteger(lv.TotalCount, status.Caption);
  }
  status.Group = lv.GroupCount;
  status.Total = lv.TotalCount;
  FInfoPanel->SetCaption(status.Caption);
}

void TVarno::SetCaption(TextView caption) {
  if (FInfoPanel) FInfoPanel->SetCaption(caption);
}

}  // namespace varno
