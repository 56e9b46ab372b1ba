// The layer between a run's lines and its text channel that lays them out in pages.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/channel/text_file.h"
#include "platform/core/text.h"
#include "report/page_layout.h"
#include "report/report_level.h"

namespace varno {

// What a run prints when the writer opens or closes a page: the page header and footer, and
// the headers of the records still open. It writes them through the writer, which counts
// them on the page and never breaks a page in the middle of them.
class TPageSections {
 public:
  virtual void PrintPageHeader() = 0;
  virtual void PrintPageFooter() = 0;
  // The header lines of levels 1 to depth, with the fields of their current records.
  virtual void RepeatHeaders(int depth) = 0;
  // While kept lines are laid out (TPageWriter::Replay): the page sections show level 1's
  // record `record` of those kept (LogRecord), not the current one.
  virtual void ShowKeptRecord(std::size_t record) { (void)record; }

 protected:
  ~TPageSections() = default;
};

// The pages of each numbering unit (the report, a file of a split, a record that new_page
// starts), as a counting pass finds them, for #Pages in the pass that writes.
struct TPageCounts {
  std::vector<std::int32_t> Units;
};

// Where the pages stand between two level 1 records: what a run on jobs hands from one chunk
// to the next.
struct TPageState {
  bool Open = false;
  bool FormFeed = false;
  bool OnlyOpenHeaders = true;
  bool InHeader = true;
  bool UnitOpen = false;
  std::size_t Line = 0;
  std::size_t NextUnit = 0;
  int OpenDepth = 0;
  TPageNumbers Numbers;
};

// Design note. A page is Length lines: the page header's lines, the body, and the page
// footer's lines at the bottom. A page opens lazily, when a line comes for it, so that no
// page is ever blank: its page header is written then with the record that line belongs to,
// followed by the headers of the records still open (repeat_headers). A page closes eagerly,
// as soon as its body is full, and at breaks that new_page and keep make before a record, so
// that its footer shows the record its last line belongs to and the totals up to that line.
// Closing pads the body with blank lines when there is a footer to push to the bottom or in
// blank mode; in form-feed mode the next page's first line begins with a form feed, and the
// last page ends with its last line's line end. Lines the writer is given while it writes
// page sections or repeated headers are part of those and never break a page; repeated
// headers that would leave no line of the page for the record are left out.
//
// Without a length the writer hands every line straight to the channel.
//
// Kept lines. A job of a run on several jobs renders its chunk before the chunks before it
// have been laid out, so it cannot know where its pages stand. It keeps its lines and the
// walk's events instead (StartLog), with what the page sections will need: which level 1
// record each line belongs to (LogRecord; the run keeps that record's values) and, with
// repeat_headers, each header's lines as a repeat shows them (a repeat block). Once the
// state the chunk starts at is known, Replay lays them out exactly as the serial walk would
// have, from that state, and the writer goes on laying out as lines come. Body lines do not
// depend on where the pages stand, and the lines of a page section or repeat block are
// counted before the page, so the layout from the kept events is the serial layout.
class TPageWriter {
 public:
  // Starts the pages of a report or of one file of a split. out is nullptr in a counting
  // pass: nothing is written, each unit's pages go into counts. Otherwise counts, when
  // given, tell #Pages. header_lines are each level's header lines as written, groups the
  // levels whose next level has SQL (keep applies to their headers).
  void Start(const TPageLayout& layout, std::size_t page_header, std::size_t page_footer,
             const std::array<std::size_t, 3>& header_lines, const std::array<bool, 3>& groups,
             TTextFile* out, TPageSections* sections, TPageCounts* counts);
  bool Paged() const { return FLength > 0; }
  // A pass of the run starts: units are counted, or read, from the first again.
  void ResetUnits();
  // The next unit to start is this one of those counted (a job's chunk of a split).
  void SkipToUnit(std::size_t unit) {
    FNextUnit = unit;
    FUnitOpen = false;
  }

  // A line of the report, or of what TPageSections writes, and its line end.
  void WriteLine(TextView line);
  void WriteEncodedLine(std::string_view bytes);

  // The walk's events. RecordStarts comes before a record is counted and printed (its
  // fields current), RecordEnds after its footer; HeaderDone and FooterStarts bound the
  // time the record is open.
  void RecordStarts(int level);
  void HeaderDone(int level);
  void FooterStarts(int level);
  void RecordEnds(int level);

  // The end of the report or file: the last page gets its footer at its bottom.
  void Finish();

  // The page being written and the pages of its unit, for #Page and #Pages.
  const TPageNumbers& Numbers() const { return FNumbers; }

  // Between two level 1 records: the state to hand on, and to start from (Replay).
  TPageState State() const;

  // The bytes of the lines a counting pass laid out so far: what it would have written.
  std::uint64_t BytesSeen() const { return FSeen; }

  // From now on lines and events are kept, not laid out, until Replay.
  void StartLog();
  bool Logging() const { return FLogging; }
  bool Replaying() const { return FReplaying; }
  // What is kept, in bytes.
  std::size_t LoggedBytes() const { return FLogBytes.size() + FLogChars.size() * 4; }
  // The lines after it belong to level 1's kept record `record`.
  void LogRecord(std::size_t record) { Keep(TEntry::kRecord, 0, record, 0); }
  // The lines written between these are the level's header as a repeat shows it.
  void BeginRepeatBlock(int level) { Keep(TEntry::kRepeatBegin, level, 0, 0); }
  void EndRepeatBlock() { Keep(TEntry::kRepeatEnd, 0, 0, 0); }
  // Lays out what was kept from state, and goes on laying out.
  void Replay(const TPageState& state);

 private:
  struct TEntry {
    enum TKind : std::uint8_t {
      kText,
      kEncoded,
      kRecordStarts,
      kHeaderDone,
      kFooterStarts,
      kRecordEnds,
      kRecord,
      kRepeatBegin,
      kRepeatEnd,
    };
    TKind Kind;
    std::uint8_t Level;
    std::size_t At;    // of the line in FLogChars or FLogBytes, or the record
    std::size_t Size;  // of the line
  };
  void Keep(TEntry::TKind kind, int level, std::size_t at, std::size_t size) {
    FLog.push_back(TEntry{kind, static_cast<std::uint8_t>(level), at, size});
  }
  void KeepLine(TextView line);
  void KeepEncodedLine(std::string_view bytes);
  void WriteKept(const TEntry& entry);
  void RepeatKept(int depth);

  enum class TWriting : std::uint8_t { kBody, kSection, kRepeat };

  void OpenPage();
  void ClosePage();
  // A break that new_page makes: with number=record the next page is its unit's first.
  void ForcedBreak();
  void BeginUnit();
  void EndUnit();
  std::size_t BodyEnd() const { return FLength - FFooter; }
  void Put(TextView line);
  void PutEncoded(std::string_view bytes);

  TPageLayout FLayout;
  std::size_t FLength = 0;
  std::size_t FHeader = 0;
  std::size_t FFooter = 0;
  std::array<std::size_t, 3> FHeaderLines{};
  std::array<bool, 3> FGroups{};
  TTextFile* FOut = nullptr;
  TPageSections* FSections = nullptr;
  TPageCounts* FCounts = nullptr;
  bool FCounting = false;
  std::size_t FNextUnit = 0;
  bool FUnitOpen = false;

  bool FOpen = false;
  bool FFormFeed = false;        // the next line written starts with a form feed
  bool FOnlyOpenHeaders = true;  // the body holds only headers of records still open
  bool FInHeader = false;        // the lines coming are a record's header
  std::size_t FLine = 0;         // lines on the open page so far
  int FOpenDepth = 0;            // levels whose header is written and footer not begun
  TWriting FWriting = TWriting::kBody;
  TPageNumbers FNumbers;

  Text FPrefixed;
  std::string FPrefixedBytes;

  std::uint64_t FSeen = 0;
  bool FLogging = false;
  bool FReplaying = false;
  std::vector<TEntry> FLog;
  Text FLogChars;
  std::string FLogBytes;
  // While replaying: each level's last repeat block, as entries of FLog.
  std::array<std::size_t, 3> FBlockFirst{};
  std::array<std::size_t, 3> FBlockEnd{};
};

}  // namespace varno
