#include "report/substitute.h"

#include "report/placeholder.h"

#include <charconv>
#include <cstdint>

#include "platform/dataset/field.h"
#include "platform/dataset/query.h"
#include "platform/date_time.h"
#include "report/number_text.h"
#include "report/str_to_int.h"
#include "report/string_functions.h"
#include "report/upper_str.h"

namespace varno {
namespace {

// The cut of ExtractGroup once the open is found at index p, for a text that has no close
// before close_from. Returns the index of the close in the text as it was, npos for none.
std::size_t CutGroup(TShortText& text, TShortText& mirror, std::size_t p, char32_t close,
                     std::size_t close_from, TShortText& group) {
  // The first close once the open is gone is the first close of the text, as the two differ.
  const std::size_t e = text.Find(close, close_from);
  std::size_t erase_from = p;
  std::size_t erase_count;
  if (e == TShortText::npos) {
    // Everything after the open is the group.
    group.Assign(text.View().substr(p + 1));
    erase_count = text.Size() - p;
  } else if (e > p) {
    // Open, group and close are one run of characters.
    group.Assign(text.View().substr(p + 1, e - p - 1));
    erase_count = e - p + 1;
  } else {
    // A close in front: it and the open go, and the group is empty.
    group.Clear();
    text.Erase(p);
    mirror.Erase(p);
    erase_from = e;
    erase_count = 1;
  }
  text.Erase(erase_from, erase_count);
  mirror.Erase(erase_from, erase_count);
  return e;
}

}  // namespace

std::size_t ExtractGroup(TShortText& text, TShortText& mirror, char32_t open, char32_t close,
                         TShortText& group) {
  const std::size_t p = text.Find(open);
  if (p == TShortText::npos) {
    group.Clear();
    return 0;
  }
  CutGroup(text, mirror, p, close, 0, group);
  return p + 1;
}

void SubstituteLine(TVarno& varno, int level, TextView line, Text& out) {
  TReportLevel& current = varno.Levels(level);
  // Values go into result, as many spaces into scan at the same place, so that brackets and
  // braces in a value are never read as a placeholder.
  TShortText scan(line);
  TShortText result(line);
  TShortText placeholder;
  TPlaceholder parsed;
  TPlaceholderValues values;

  // No "[" stands in scan before open_from, and no "]" before close_from: "]" never comes in,
  // and every "[" left lies after the value just inserted. This keeps long lines linear.
  std::size_t open_from = 0;
  std::size_t close_from = 0;
  std::size_t position;
  while ((position = scan.Find(U'[', open_from)) != TShortText::npos) {
    const std::size_t close = CutGroup(scan, result, position, U']', close_from, placeholder);

    ParsePlaceholder(placeholder, parsed);
    const TextView value = PlaceholderValue(current, parsed, values);
    scan.Insert(position, value.size(), U' ');
    result.Insert(position, value);
    if (close == TShortText::npos) {
      close_from = TShortText::kCapacity;
      open_from = position + value.size();
    } else if (close > position) {
      close_from = position + value.size();
      open_from = close_from;
    } else {
      // The "]" in front and the "[" went, so what followed the "[" now ends at position.
      close_from = close;
      open_from = position - 1;
    }
  }
  out.assign(result.View());
}

}  // namespace varno
