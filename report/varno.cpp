#include "report/varno.h"

#include <new>

#include "platform/application.h"
#include "platform/code_page.h"
#include "platform/error.h"
#include "platform/settings.h"

namespace varno {
namespace {

// Counters wrap around like the 32-bit integers they are, without undefined behaviour.
void Increment(std::int32_t& counter) {
  counter = static_cast<std::int32_t>(static_cast<std::uint32_t>(counter) + 1u);
}

bool IsPrinterName(const std::string& name) {
  return name.size() == 3 && EqualsUpperStr(FromUtf8(name), U"PRN");
}

}  // namespace

TVarno::TVarno() {
  for (int i = 0; i < kLevels; ++i) {
    TReportLevel& level = FLevels[i];
    level.Query = std::make_unique<TQuery>();
    level.Source = std::make_unique<TDataSource>();
    level.Source->SetDataSet(level.Query.get());
    if (i > 0) level.Query->SetDataSource(FLevels[i - 1].Source.get());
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
  FTextFileName = CutToChars(value, kMaxFileNameLength);
}

void TVarno::SetDataBaseName(const std::string& value) {
  FDataBaseName = CutToChars(value, kMaxFileNameLength);
}

TDataSource* TVarno::DataSource() const {
  return FLevels[0].Query->DataSource();
}

void TVarno::SetDataSource(TDataSource* value) {
  FLevels[0].Query->SetDataSource(value);
}

void TVarno::SplitTemplate() {
  // Reads the template through a cursor: the template itself stays as it is.
  std::size_t next = 0;
  TStringList sql;
  auto take = [&](TStringList& target) {
    target.Clear();
    while (next < FReport.Count()) {
      const Text& line = FReport[next++];
      if (EqualsUpperStr(line, U"[SEPARATOR]")) return;
      target.Add(line);
    }
  };
  for (TReportLevel& level : FLevels) {
    take(level.Header);
    take(level.Footer);
    take(sql);
    level.Query->SetSQL(sql);
  }
}

bool TVarno::Execute() {
  FLastError.clear();
  const bool to_channel = FReportType == RTFile || FReportType == RTAll;
  try {
    SplitTemplate();
    CompileSections();
    if (to_channel) {
      if (IsPrinterName(FTextFileName)) {
        FOutFile.AssignPrn();
      } else {
        FOutFile.Assign(FTextFileName);
      }
      FOutFile.SetCodePage(FOEMConvert ? Settings().OemCodePage() : Settings().AnsiCodePage());
      FOutFile.Rewrite();
    }
    if ((FReportType == RTMemo || FReportType == RTAll) && FInfoMemo) FInfoMemo->Clear();
    FStopped = false;
    OpenQueries();
    RunLevel(1);
    CloseQueries();
    if (to_channel) FOutFile.Close();
    SetCaption(U"Done");
    return true;
  } catch (const std::bad_alloc&) {
    FLastError = "Out of memory";
  } catch (const std::exception& e) {
    FLastError = e.what();
  } catch (...) {
    FLastError = "Unknown failure";
  }
  // Close what the run opened, keeping the lines written so far.
  CloseQueries();
  FOutFile.Abort();
  SetCaption(U"Error");
  return false;
}

void TVarno::OpenQueries() {
  for (int i = 1; i <= kLevels; ++i) {
    TQuery& query = *Levels(i).Query;
    if (query.SQL().Count() == 0) continue;
    try {
      query.SetDatabaseName(FDataBaseName);
      query.Open();
    } catch (EVarnoError& e) {
      e.AddContext("level " + std::to_string(i) + " SQL");
      throw;
    }
  }
}

void TVarno::CloseQueries() noexcept {
  for (TReportLevel& level : FLevels) {
    if (level.Query->Active()) level.Query->Close();
  }
}

void TVarno::RunLevel(int level) {
  TReportLevel& lv = Levels(level);
  lv.GroupCount = 0;
  TQuery& query = *lv.Query;
  if (!query.Active()) {
    if (FStopped) return;
    ProcessMessages();
    PrintLevel(level);
    return;
  }
  auto move = [&](auto step) {
    try {
      step();
    } catch (EVarnoError& e) {
      e.AddContext("level " + std::to_string(level));
      throw;
    }
  };
  move([&] { query.First(); });
  while (!query.Eof() && !FStopped) {
    Increment(lv.TotalCount);
    Increment(lv.GroupCount);
    ProcessMessages();
    ShowStatus(level);
    PrintLevel(level);
    move([&] { query.Next(); });
  }
}

void TVarno::PrintLevel(int level) {
  PrintSection(FHeaderLines[level - 1], level, "header");
  if (level < kLevels) RunLevel(level + 1);
  PrintSection(FFooterLines[level - 1], level, "footer");
}

void TVarno::CompileSections() {
  for (int i = 0; i < kLevels; ++i) {
    FHeaderLines[i].clear();
    for (const Text& line : FLevels[i].Header) FHeaderLines[i].emplace_back(line);
    FFooterLines[i].clear();
    for (const Text& line : FLevels[i].Footer) FFooterLines[i].emplace_back(line);
  }
}

void TVarno::PrintSection(const std::vector<TCompiledLine>& lines, int level, const char* section) {
  const bool to_channel = FReportType == RTFile || FReportType == RTAll;
  const bool to_memo = (FReportType == RTMemo || FReportType == RTAll) && FInfoMemo;
  // Lines only for the file go to it already encoded when their values allow.
  const TCodePage* page =
      to_channel && !to_memo && !lines.empty() ? FOutFile.EncodedLinePage() : nullptr;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    bool encoded = false;
    try {
      encoded = page && lines[i].SubstituteEncoded(Levels(level), *page, FEncodedLine);
      if (!encoded) lines[i].Substitute(Levels(level), FLine, FValues);
    } catch (EVarnoError& e) {
      e.AddContext("level " + std::to_string(level) + " " + section + " line " +
                   std::to_string(i + 1));
      throw;
    }
    if (encoded) {
      FOutFile.WriteEncodedLine(FEncodedLine.View());
      continue;
    }
    if (to_channel) {
      if (FOEMConvert) {
        AnsiToOemBuff(FLine, FChannelLine, Settings().OemCodePage());
        FOutFile.WriteLine(FChannelLine);
      } else {
        FOutFile.WriteLine(FLine);
      }
    }
    if (to_memo) {
      try {
        FInfoMemo->AddLine(FLine);
      } catch (...) {
        // A memo that refuses a line only lacks that line.
      }
    }
  }
}

void TVarno::ShowStatus(int level) {
  if (!FInfoPanel) return;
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
