// One level of a report: its query, the source the next level follows, sections and counters.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/core/string_list.h"
#include "platform/dataset/data_source.h"
#include "platform/dataset/query.h"

namespace varno {

class TLevelTotals;
class TParamValues;

// The page a page header or footer is written on, and the pages it counts (0 while unknown).
struct TPageNumbers {
  std::int32_t Page = 0;
  std::int32_t Pages = 0;
};

// Where output lines go.
enum TReportType : std::uint8_t {
  RTFile = 0,  // the text output channel only: a file or the printer
  RTMemo = 1,  // the memo only
  RTAll = 2,   // both
};

// Counters wrap around like the 32-bit integers they are, without undefined behaviour.
inline void IncrementCounter(std::int32_t& counter) {
  counter = static_cast<std::int32_t>(static_cast<std::uint32_t>(counter) + 1u);
}

// One level: its query, the source that the next level follows, its sections and counters.
struct TReportLevel {
  std::unique_ptr<TQuery> Query;
  std::unique_ptr<TDataSource> Source;
  TStringList Header;
  TStringList Footer;
  std::int32_t TotalCount = 0;  // records visited since the component was created
  std::int32_t GroupCount = 0;  // records visited under the enclosing level's current record
  // The figures the level's lines show, and the run's parameters; the run's, nullptr for none.
  const TLevelTotals* Totals = nullptr;
  const TParamValues* Params = nullptr;
  // Set only while a page header or footer is substituted; #Page and #Pages read it.
  const TPageNumbers* Pages = nullptr;
};

}  // namespace varno
