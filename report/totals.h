// Totals of a numeric field over a level's records ("[#Sum(Amount)]") and run parameters
// shown in a line ("[#Param(since)]").
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/text.h"
#include "platform/dataset/field.h"
#include "platform/dataset/param_values.h"
#include "report/decimal.h"
#include "report/number_text.h"

namespace varno {

struct TReportLevel;

enum class TTotalKind : std::uint8_t { kSum, kAvg, kMin, kMax, kCount };

// The names that take an argument in parentheses, in this letter case: "#Sum(" … ")".
// True for "#Sum(FIELD)", "#Avg(…)", "#Min(…)", "#Max(…)" and "#Count(…)", with the argument
// as written (nothing trimmed, possibly empty).
bool ParseTotalName(TextView name, TTotalKind& kind, TextView& field);
// True for "#Param(NAME)".
bool ParseParamName(TextView name, TextView& param);
// The names with an argument, as a misspelt one may be suggested: "#Sum(ARG)" and the rest.
std::vector<Text> CallNames(TextView argument);

// The figures of one field over a set of records: nulls left out. Values are taken exactly,
// as their shortest decimal text (see TDecimal); one that TDecimal cannot hold, a sum that
// passes its 38 digits, or a value that is no number is kept as the error the figures then
// give, so that the run stops where a line shows them.
class TFigures {
 public:
  void Reset();
  void Add(const TField& field);
  // The figure as a numeric field's text with `decimals`, ASCII: an empty group has Sum and
  // Count 0 and no text for the others. Throws EVarnoError for a value or sum out of range.
  std::string_view Text(TTotalKind kind, std::uint8_t decimals, TFixedBuffer& buffer) const;

 private:
  [[gnu::noinline]] void Refuse(const TField& field, std::string_view text, const char* why);

  TDecimal FSum;
  TDecimal FMin;
  TDecimal FMax;
  std::int64_t FCount = 0;
  bool FSumOverflow = false;
  std::string FError;  // a value the figures could not take
  std::string FFieldName;
};

// The totals the lines of one level show, one set of figures for each field named.
class TLevelTotals {
 public:
  struct TEntry {
    Text Field;  // as first written
    std::size_t Line = 0;
    std::string Section;
    int Source = 0;  // the level whose records the figures cover
    bool InHeader = false;
    const TField* Found = nullptr;
    TFigures Figures;
  };

  // nullptr when the level's lines name no total of that field (letter case ignored).
  const TFigures* Find(TextView field) const;
  std::vector<TEntry>& Entries() { return FEntries; }
  const std::vector<TEntry>& Entries() const { return FEntries; }
  bool Empty() const { return FEntries.empty(); }

 private:
  std::vector<TEntry> FEntries;
};

// The placeholder text of a total or a #Param name for the level, ASCII or UTF-8 in buffer or
// in the parameter's value; false for a name that is neither. Throws EVarnoError for a
// parameter without a value, a total without figures, and what TFigures::Text throws. A
// total longer than width becomes width "*", as a number does.
bool CallText(const TReportLevel& level, TextView name, std::uint8_t decimals, std::uint8_t width,
              TFixedBuffer& buffer, std::string_view& out);

// The totals of a run: which records each set of figures covers, and when they are reset,
// added to, and worked out ahead for a header.
//
// Figures named in the lines of level L cover, for a field of a level S below L (the nearest
// that has it), level S's records under L's current record: reset as that record starts and
// added to at each level S record. For a field of L's own level (none below has it) they run
// over L's records so far under the current record of the level above, the current one
// included: reset as level L starts, added to before each record's header. When a header of L
// shows figures of a level below, they are worked out ahead (LookAhead) and the walk itself
// adds nothing more to L's figures of the levels below. The page header and footer's figures
// cover the records of the nearest level from 1 down that has the field, so far: never ahead.
class TTotals {
 public:
  static constexpr int kLevels = 3;

  void Clear();
  // Notes the totals and parameters named in one header or footer line of a level; level 0
  // is the page header and footer, whose figures run over the records so far (StartPages).
  void Collect(int level, TextView line, std::size_t line_number, const char* section);
  // Finds each field's level once the queries are open; throws EVarnoError with "FILE:LINE:
  // level N SECTION: " from where() for a field no level has, one that is not numeric, and a
  // #Param without a value.
  void Resolve(std::array<TReportLevel, kLevels>& levels, const TParamValues& params,
               const std::function<std::string(std::size_t)>& where);

  // 1 to 3, or 0 for the page header and footer.
  TLevelTotals& Level(int level) { return FLevels[level]; }
  const TLevelTotals& Level(int level) const { return FLevels[level]; }
  bool Shows(int level) const { return !FLevels[level].Empty(); }
  // The page header and footer show figures of a level below 1 (known once resolved).
  bool PagesShowLower() const {
    for (const TLevelTotals::TEntry& entry : FLevels[0].Entries()) {
      if (entry.Source > 1) return true;
    }
    return false;
  }

  // Level L's header needs the records below worked out ahead, down to level Deepest.
  bool Ahead(int level) const { return FAhead[level - 1]; }
  // Some figures run over the level's records across its whole walk: for level 1, the run.
  bool RunsOver(int level) const { return !FRunning[level - 1].empty(); }
  int Deepest(int level) const { return FDeepest[level - 1]; }

  void StartLevel(int level) { Reset(FRunning[level - 1]); }
  void StartRecord(int level) { Reset(FNested[level - 1]); }
  // The figures of the page header and footer start again: a report or a file of a split.
  void StartPages() { Reset(FPageList); }
  // The current record of a level, added where the walk adds it.
  void AddRecord(int level) { Add(FWalkAdds[level - 1]); }
  // The current record of a level below scope, added to scope's figures worked out ahead.
  void AddAhead(int scope, int level) { Add(FAheadAdds[scope - 1][level - 1]); }

 private:
  using TList = std::vector<TLevelTotals::TEntry*>;
  static void Reset(const TList& list) {
    for (TLevelTotals::TEntry* entry : list) entry->Figures.Reset();
  }
  static void Add(const TList& list) {
    for (TLevelTotals::TEntry* entry : list) entry->Figures.Add(*entry->Found);
  }

  struct TParamUse {
    Text Name;
    std::size_t Line = 0;
    std::string Section;
    int Level = 0;
  };

  std::array<TLevelTotals, kLevels + 1> FLevels;  // [0] the page header and footer's
  TList FPageList;
  std::vector<TParamUse> FParams;
  std::array<bool, kLevels> FAhead{};
  std::array<int, kLevels> FDeepest{};
  std::array<TList, kLevels> FRunning;
  std::array<TList, kLevels> FNested;
  std::array<TList, kLevels> FWalkAdds;
  std::array<std::array<TList, kLevels>, kLevels> FAheadAdds;
};

}  // namespace varno
