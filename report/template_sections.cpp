#include "report/template_sections.h"

namespace varno {

bool IsSeparator(TextView line) {
  return EqualsUpperStr(line, U"[SEPARATOR]");
}

TTemplateSections DealTemplate(const TStringList& lines) {
  TTemplateSections result;
  std::size_t next = 0;
  for (TTemplateSection& section : result.Sections) {
    while (next < lines.Count()) {
      const Text& line = lines[next++];
      if (IsSeparator(line)) break;
      section.Lines.Add(line);
      section.LineNumbers.push_back(next);
    }
  }
  if (next < lines.Count()) result.DiscardedFrom = next + 1;
  return result;
}

}  // namespace varno
