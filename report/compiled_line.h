// A header or footer line parsed once per run, so each record only fills in the values.
#pragma once

#include <vector>

#include "platform/text.h"
#include "report/placeholder.h"

namespace varno {

// Gives exactly what SubstituteLine gives for the line. The parse is done once when the
// placeholders are plain runs of "[" to "]" with no stray "]" in front of them; such a line is
// then the literal text with the values in between, for as long as no step of the substitution
// makes it longer than 255 characters. Any other case runs SubstituteLine itself.
class TCompiledLine {
 public:
  explicit TCompiledLine(TextView line);

  void Substitute(TReportLevel& level, Text& out, TPlaceholderValues& values) const;

 private:
  struct TPart {
    TPlaceholder Placeholder;
    Text After;               // the literal text up to the next placeholder
    std::size_t RawLeft = 0;  // characters of the line after this placeholder, as written
  };

  Text FLine;
  bool FParsed = false;
  Text FBefore;  // the literal text before the first placeholder
  std::vector<TPart> FParts;
};

}  // namespace varno
