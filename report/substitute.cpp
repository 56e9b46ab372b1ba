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
  for (const char* p = digits; p != end; ++p) out.Append(1, static_cast<char32_t>(*p));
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

}  // namespace

std::size_t ExtractGroup(TShortText& text, TShortText& mirror, char32_t open, char32_t close,
                         TShortText& group) {
  group.Clear();
  std::size_t p = text.Find(open);
  if (p == TShortText::npos) return 0;
  text.Erase(p);
  mirror.Erase(p);
  std::size_t e = text.Find(close);  // from the start, not from the open
  if (e != TShortText::npos) {
    text.Erase(e);
    mirror.Erase(e);
  } else {
    e = text.Size();
  }
  if (e > p) {
    group.Assign(text.View().substr(p, e - p));
    text.Erase(p, e - p);
    mirror.Erase(p, e - p);
  }
  return p + 1;
}

void SubstituteLine(TVarno& varno, int level, TextView line, Text& out) {
  TReportLevel& current = varno.Levels(level);
  // Values go into result, as many spaces into scan at the same place, so that brackets and
  // braces in a value are never read as a placeholder.
  TShortText scan(line);
  TShortText result(line);
  TShortText placeholder, scratch, group, number, aligned;

  while (scan.Find(U'[') != TShortText::npos) {
    const std::size_t position = ExtractGroup(scan, result, U'[', U']', placeholder) - 1;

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
    value = value.substr(0, kMaxLineLength);

    if (width > 0 && !unpadded) {
      switch (align) {
        case TAlign::kRight:
          aligned = PadLeft(value, width);
          break;
        case TAlign::kCenter:
          aligned = PadCenter(value, width);
          break;
        case TAlign::kLeft:
          aligned = PadRight(value, width);
          break;
      }
      value = aligned;
    }

    scan.Insert(position, Spaces(static_cast<std::uint8_t>(value.size())));
    result.Insert(position, value);
  }
  out.assign(result.View());
}

}  // namespace varno
