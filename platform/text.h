// Text as the program holds it: Unicode code points, with the length limits of lines and names.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace varno {

// One line of text (template line, SQL line, output line, field value) as code points.
using Text = std::u32string;
using TextView = std::u32string_view;

// Lines and widths count characters, not bytes.
inline constexpr std::size_t kMaxLineLength = 255;
// Database and output names (a file name) keep at most this many characters.
inline constexpr std::size_t kMaxFileNameLength = 79;

// UTF-8 to code points; an invalid byte sequence becomes U+FFFD. Appends to out.
void AppendUtf8Decoded(std::string_view utf8, Text& out);
Text FromUtf8(std::string_view utf8);

// Code points to UTF-8; appends to out. Lone surrogates and values past U+10FFFF become U+FFFD.
void AppendUtf8(TextView text, std::string& out);
std::string ToUtf8(TextView text);

// Decodes strictly: returns false at the first invalid sequence and sets *bad_offset to its byte.
bool DecodeUtf8Strict(std::string_view utf8, Text& out, std::size_t* bad_offset);

// A UTF-8 name cut to its first max_chars characters.
std::string CutToChars(std::string_view utf8, std::size_t max_chars);

// The capital of a letter in the Latin, Greek and Cyrillic alphabets, for matching names
// without regard to case; other characters come back unchanged.
char32_t UpperCaseLetter(char32_t c);

// ASCII letter case, for names and keywords in configuration and file formats.
std::string UpperAscii(std::string_view text);
bool EqualsAsciiNoCase(std::string_view a, std::string_view b);

// Cuts a text to kMaxLineLength characters in place.
inline void CutLine(Text& text) {
  if (text.size() > kMaxLineLength) text.resize(kMaxLineLength);
}

}  // namespace varno
