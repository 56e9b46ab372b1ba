#include "report/placeholder.h"

#include <algorithm>

#include "platform/dataset/field.h"
#include "platform/dataset/query.h"
#include "platform/date_time.h"
#include "report/extract_group.h"
#include "report/number_text.h"
#include "report/str_to_int.h"
#include "report/string_functions.h"

namespace varno {
namespace {

constexpr std::uint8_t kSpecialWidth = 9;
constexpr std::uint8_t kNumberWidth = 9;
constexpr std::uint8_t kMaxDecimals = 18;

// Widths and decimals are 8-bit: what does not fit wraps around.
std::uint8_t ReadByte(TextView group) {
  return static_cast<std::uint8_t>(StrToIntDef(group, 0));
}

// The text of a name that begins with "#". scratch receives the date or time text.
TextView SpecialText(const TReportLevel& level, TextView name, TShortText& number, Text& scratch) {
  if (name == U"#" || name == U"#All") {
    number.Clear();
    AppendInteger(name == U"#" ? level.GroupCount : level.TotalCount, number);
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

// FieldByName, without asking again while the query keeps the same fields.
const TField& FieldOf(TQuery& query, const TPlaceholder& placeholder) {
  if (query.Active() && placeholder.FoundIn == &query &&
      placeholder.FoundVersion == query.FieldsVersion() && placeholder.FoundVersion != 0) {
    return *placeholder.Found;
  }
  const TField& field = query.FieldByName(placeholder.Name);
  placeholder.FoundIn = &query;
  placeholder.FoundVersion = query.FieldsVersion();
  placeholder.Found = &field;
  return field;
}

}  // namespace

void ParsePlaceholder(const TShortText& text, TPlaceholder& out) {
  TShortText placeholder = text;
  TShortText scratch = text;
  TShortText group;
  ExtractGroup(placeholder, scratch, U'{', U'}', group);
  out.Width = ReadByte(group);
  out.Unpadded = !group.Empty() && group[0] == U'*';
  ExtractGroup(placeholder, scratch, U'{', U'}', group);
  out.Align = TAlign::kLeft;
  if (EqualsUpperStr(group, U"R")) out.Align = TAlign::kRight;
  if (EqualsUpperStr(group, U"C")) out.Align = TAlign::kCenter;
  ExtractGroup(placeholder, scratch, U'{', U'}', group);
  out.Decimals = std::min(ReadByte(group), kMaxDecimals);
  out.Name = placeholder;
  out.FoundIn = nullptr;
}

TextView PlaceholderValue(TReportLevel& level, const TPlaceholder& placeholder,
                          TPlaceholderValues& values) {
  const TextView name = placeholder.Name;
  const bool special = !name.empty() && name[0] == U'#';
  std::uint8_t width = placeholder.Width;
  if (width == 0) {
    if (special) {
      width = kSpecialWidth;
    } else {
      const TField& field = FieldOf(*level.Query, placeholder);
      width =
          IsNumericType(field.DataType()) ? kNumberWidth : static_cast<std::uint8_t>(field.Size());
    }
  }

  TextView value;
  if (special) {
    value = SpecialText(level, name, values.Number, values.Scratch);
  } else {
    const TField& field = FieldOf(*level.Query, placeholder);
    if (IsNumericType(field.DataType())) {
      values.Number = FloatToFixed(field.AsFloat(), placeholder.Decimals);
      // Even an unpadded number must fit the width, which is then the default one.
      if (values.Number.Size() > width) values.Number = Replicate(U'*', width);
      value = values.Number;
    } else {
      value = field.AsString();
    }
  }
  // Only the first 255 characters of a value can ever show.
  value = value.substr(0, kMaxLineLength);
  if (width > 0 && !placeholder.Unpadded) {
    values.Aligned = Align(value, width, placeholder.Align);
    value = values.Aligned;
  }
  return value;
}

}  // namespace varno
