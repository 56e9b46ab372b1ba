// What a PDF says, as poppler's tools read it: for tests of printed output.
#pragma once

#include <string>

namespace varno::testing {

// The text of one page (from 1), or of all pages when page is 0, laid out as pdftotext -layout
// does; pages end with a form feed.
std::string PdfText(const std::string& path, int page = 0);

// The text with every run of blanks as one space, no blank at a line's end, no empty lines
// and LF line ends: what survives pdftotext's guesses at spacing in wide, columned output.
std::string SqueezeBlanks(const std::string& text);

struct TPdfInfo {
  int Pages = 0;
  double Width = 0;  // of the first page, in points
  double Height = 0;
};
TPdfInfo PdfInfo(const std::string& path);

}  // namespace varno::testing
