// The report component: a template of three nested levels run against a database.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/channel/text_file.h"
#include "platform/dataset/data_source.h"
#include "platform/dataset/query.h"
#include "platform/memo.h"
#include "platform/panel.h"
#include "platform/string_list.h"
#include "report/compiled_line.h"
#include "report/placeholder.h"
#include "report/report_level.h"

namespace varno {

// Single-threaded. Execute runs one report; Stop, called from the message dispatch that a run
// makes once per record, ends it early. The panel and memo are the caller's.
class TVarno {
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

  const std::string& TextFileName() const { return FTextFileName; }
  void SetTextFileName(const std::string& value);  // cut to 79 characters
  const std::string& DataBaseName() const { return FDataBaseName; }
  void SetDataBaseName(const std::string& value);  // cut to 79 characters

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

  // Level 1 to 3.
  TReportLevel& Levels(int level) { return FLevels[level - 1]; }
  const TReportLevel& Levels(int level) const { return FLevels[level - 1]; }

  void Stop() { FStopped = true; }

  // Runs one report; true when it ended normally or was stopped, false after a failure, whose
  // reason LastError() then holds. Never throws.
  bool Execute();
  const std::string& LastError() const { return FLastError; }

 private:
  void SplitTemplate();
  void OpenQueries();
  void CloseQueries() noexcept;
  void RunLevel(int level);
  void PrintLevel(int level);
  void CompileSections();
  void PrintSection(const std::vector<TCompiledLine>& lines, int level, const char* section);
  void ShowStatus(int level);
  void SetCaption(TextView caption);

  std::array<TReportLevel, kLevels> FLevels;
  TTextFile FOutFile;
  TStringList FReport;
  TReportType FReportType = RTFile;
  std::string FDataBaseName;
  std::string FTextFileName;
  TPanel* FInfoPanel = nullptr;
  TMemo* FInfoMemo = nullptr;
  bool FOEMConvert = false;
  bool FStopped = false;
  std::string FLastError;
  // The header and footer lines of each level, parsed once per run.
  std::array<std::vector<TCompiledLine>, kLevels> FHeaderLines;
  std::array<std::vector<TCompiledLine>, kLevels> FFooterLines;
  // Reused for every line and record, so the run allocates nothing per line.
  TPlaceholderValues FValues;
  Text FLine;
  Text FChannelLine;
  TLineBytes FEncodedLine;
  // The last status shown for each level, and the counters it shows.
  struct TStatusText {
    Text Caption;
    std::size_t GroupEnd = 0;
    std::int32_t Group = -1;
    std::int32_t Total = -1;
  };
  std::array<TStatusText, kLevels> FStatusTexts;
};

}  // namespace varno
