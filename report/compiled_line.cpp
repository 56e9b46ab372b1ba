#include "report/compiled_line.h"

#include "report/placeholder_scan.h"
#include "report/substitute.h"

namespace varno {

TCompiledLine::TCompiledLine(TextView line) : FLine(line.substr(0, kMaxLineLength)) {
  const TextView text = FLine;
  TPlaceholderScan scan(text);
  TPlaceholderAt at;
  std::size_t from = 0;
  Text* literal = &FBefore;
  while (scan.Next(at)) {
    // A "]" in front of a "[" closes its placeholder: leave such lines to the full walk.
    if (at.Close < at.Open) return;
    literal->assign(text.substr(from, at.Open - from));
    TPart& part = FParts.emplace_back();
    ParsePlaceholder(TShortText(at.Text), part.Placeholder);
    from = at.Close == TextView::npos ? text.size() : at.Close + 1;
    part.RawLeft = text.size() - from;
    literal = &part.After;
  }
  literal->assign(text.substr(from));
  FParsed = true;
}

void TCompiledLine::Substitute(TReportLevel& level, Text& out, TPlaceholderValues& values) const {
  values.Wraps.Clear();
  if (!FParsed) {
    SubstituteLine(level, FLine, out, values.Wraps);
    return;
  }
  out.assign(FBefore);
  for (const TPart& part : FParts) {
    const std::size_t wrapped = values.Wraps.Count();
    TextView value = PlaceholderValue(level, part.Placeholder, values);
    if (out.size() + value.size() + part.RawLeft > kMaxLineLength) {
      // This insertion would cut the line, and the cut may reach placeholders still to come.
      values.Wraps.Clear();
      SubstituteLine(level, FLine, out, values.Wraps);
      return;
    }
    if (values.Wraps.Count() > wrapped) values.Wraps[wrapped].Position = out.size();
    out.append(value);
    out.append(part.After);
  }
  if (!values.Wraps.Empty()) values.Wraps.Finish(out);
}

void TCompiledLine::EncodeLiterals(const TCodePage& page) const {
  FEncodedFor = &page;
  // A lone surrogate would come out of the OEM conversion as "?", out of UTF-8 as U+FFFD.
  auto encodable = [&](TextView text) {
    for (char32_t c : text) {
      if (c < 0x80) continue;
      if (!page.EncodesEachCharacterAlone()) return false;
      if (page.IsUtf8() && (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) return false;
    }
    return true;
  };
  FEncodable = encodable(FBefore);
  FEncodedBefore.clear();
  page.Encode(FBefore, FEncodedBefore);
  FEncodedAfter.resize(FParts.size());
  for (std::size_t i = 0; i < FParts.size(); ++i) {
    FEncodable = FEncodable && encodable(FParts[i].After);
    FEncodedAfter[i].clear();
    page.Encode(FParts[i].After, FEncodedAfter[i]);
  }
}

bool TCompiledLine::SubstituteEncoded(TReportLevel& level, const TCodePage& page,
                                      TLineBytes& out) const {
  if (!FParsed) return false;
  if (FEncodedFor != &page) EncodeLiterals(page);
  if (!FEncodable) return false;
  out.Clear();
  out.Append(FEncodedBefore);
  std::size_t chars = FBefore.size();
  const std::size_t parts = FParts.size();  // once: the loop's calls hide that it stays
  for (std::size_t i = 0; i < parts; ++i) {
    const TPart& part = FParts[i];
    std::size_t value_chars = 0;
    if (!AppendPlaceholderBytes(level, part.Placeholder, page.IsUtf8(), out, value_chars)) {
      return false;
    }
    // Where Substitute would cut the line, and go the full walk.
    if (chars + value_chars + part.RawLeft > kMaxLineLength) return false;
    out.Append(FEncodedAfter[i]);
    chars += value_chars + part.After.size();
  }
  return true;
}

}  // namespace varno
