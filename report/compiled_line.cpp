#include "report/compiled_line.h"

#include "report/substitute.h"

namespace varno {

TCompiledLine::TCompiledLine(TextView line) : FLine(line.substr(0, kMaxLineLength)) {
  const TextView text = FLine;
  std::size_t from = 0;
  Text* literal = &FBefore;
  for (;;) {
    std::size_t open = text.find(U'[', from);
    std::size_t end = open == TextView::npos ? text.size() : open;
    literal->assign(text.substr(from, end - from));
    if (open == TextView::npos) break;
    // A "]" in front of a "[" would close its placeholder: leave such lines to the full walk.
    if (literal->find(U']') != Text::npos) return;
    std::size_t close = text.find(U']', open + 1);
    std::size_t stop = close == TextView::npos ? text.size() : close;
    TPart& part = FParts.emplace_back();
    ParsePlaceholder(TShortText(text.substr(open + 1, stop - open - 1)), part.Placeholder);
    from = close == TextView::npos ? text.size() : close + 1;
    part.RawLeft = text.size() - from;
    literal = &part.After;
  }
  FParsed = true;
}

void TCompiledLine::Substitute(TReportLevel& level, Text& out, TPlaceholderValues& values) const {
  if (!FParsed) {
    SubstituteLine(level, FLine, out);
    return;
  }
  out.assign(FBefore);
  for (const TPart& part : FParts) {
    TextView value = PlaceholderValue(level, part.Placeholder, values);
    if (out.size() + value.size() + part.RawLeft > kMaxLineLength) {
      // This insertion would cut the line, and the cut may reach placeholders still to come.
      SubstituteLine(level, FLine, out);
      return;
    }
    out.append(value);
    out.append(part.After);
  }
}

}  // namespace varno
