#include "report/substitute.h"

#include <charconv>
#include <cstdint>

#include "platform/date_time.h"
#include "platform/field.h"
#include "platform/query.h"
#include "report/number_text.h"
#include "report/str_to_int.h"
#include "report/string_functions.h"
#include "report/upper_str.h"

namespace varno {
namespace {

constexpr std::uint8_t kSpecialWidth = 9;
constexpr std::uint8_t kNumberWidth = 9;
constexpr std::uint8_t kMaxDecimals = 18;

enum class TAlign { kLeft, kRight, kCenter };

// Widths and decimals are 8-bit: what does not fit wraps around.
std::uint8_t ReadByte(TextView group) {
  return static_cast<std::uint8_t>(StrToIntDef(group, 0));
}

TShortText IntToStr(std::int32_t value) {
  char digits[12];
  auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  TShortText out;
  for (const char* p = digits; p != end; ++p) out.PushBack(static_cast<unsigned char>(*p));
  return out;
}

// The text of a name that begins with "#". scratch receives the date or time text.
TextView SpecialText(const TReportLevel& level, TextView name, TShortText& number, Text& scratch) {
  if (name == U"#") {
    number = IntToStr(level.GroupCount);
    return number;
  }
  if (name == U"#All") {
    number = IntToStr(level.TotalCount);
    return number;
  }
  if (name == U"#Date" || name == U"#Time") {
    scratch.clear();
    if (name == U"#Date") {
      DateToStr(Now(), scratch);
    } else {
      TimeToStr(Now(), scratch);
    }
    return scratch;
  }
  return U"*ERR*";
}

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

TShortText Align(TextView value, std::uint8_t width, TAlign align) {
  switch (align) {
    case TAlign::kRight:
      return PadLeft(value, width);
    case TAlign::kCenter:
      return PadCenter(value, width);
    case TAlign::kLeft:
      break;
  }
  return PadRight(value, width);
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
  TShortText placeholder, scratch, group, number;

  // No "[" stands in scan before open_from, and no "]" before close_from: "]" never comes in,
  // and every "[" left lies after the value just inserted. This keeps long lines linear.
  std::size_t open_from = 0;
  std::size_t close_from = 0;
  std::size_t position;
  while ((position = scan.Find(U'[', open_from)) != TShortText::npos) {
    const std::size_t close = CutGroup(scan, result, position, U']', close_from, placeholder);

    scratch = placeholder;
    ExtractGroup(placeholder, scratch, U'{', U'}', group);
    std::uint8_t width = ReadByte(group);
    const bool unpadded = !group.Empty() && group[0] == U'*';
    ExtractGroup(placeholder, scratch, U'{', U'}', group);
    TAlign align = TAlign::kLeft;
    if (EqualsUpperStr(group, U"R")) align = TAlign::kRight;
    if (EqualsUpperStr(group, U"C")) align = TAlign::kCenter;
    ExtractGroup(placeholder, scratch, U'{', U'}', group);
    const std::uint8_t decimals = std::min(ReadByte(group), kMaxDecimals);
    const TextView name = placeholder;
    const bool special = !name.empty() && name[0] == U'#';

    if (width == 0) {
      if (special) {
        width = kSpecialWidth;
      } else {
        const TField& field = current.Query->FieldByName(name);
        width = IsNumericType(field.DataType()) ? kNumberWidth
                                                : static_cast<std::uint8_t>(field.Size());
      }
    }

    TextView value;
    if (special) {
      value = SpecialText(current, name, number, out);
    } else {
      const TField& field = current.Query->FieldByName(name);
      if (IsNumericType(field.DataType())) {
        number = FloatToFixed(field.AsFloat(), decimals);
        // Even an unpadded number must fit the width, which is then the default one.
        if (number.Size() > width) number = Replicate(U'*', width);
        value = number;
      } else {
        value = field.AsString();
      }
    }
    // Only the first 255 characters of a value can ever show.
    value = value.substr(0, kMaxLineLength);
    TShortText aligned;
    if (width > 0 && !unpadded) {
      aligned = Align(value, width, align);
      value = aligned;
    }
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
