#include "report/template_sections.h"

namespace varno {

bool IsSeparator(TextView line) {
  return EqualsUpperStr(line, U"[SEPARATOR]");
}

TTemplateSections DealTemplate(const TStringList& lines) {
  TTemplateSections result;
  std::size_t next = 0;
  for (std::size_t i = 0; i < result.Sections.size(); ++i) {
    TTemplateSection& section = result.Sections[i];
    // Header and footer lines keep the output's limit of 255 characters; SQL lines stay whole.
    const std::size_t max_length = i % 3 == 2 ? Text::npos : kMaxLineLength;
    while (next < lines.Count()) {
      const Text& line = lines[next++];
      if (IsSeparator(line)) break;
      section.Lines.Add(TextView(line).substr(0, max_length));
      section.LineNumbers.push_back(next);
    }
  }
  if (next < lines.Count()) result.DiscardedFrom = next + 1;
  return result;
}

}  // namespace varno
