// A harness's input as the lines of a template or of SQL: split at each "\n", the last line
// kept even without one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/core/string_list.h"
#include "platform/core/text.h"

inline varno::TStringList InputLines(const uint8_t* data, size_t size) {
  using namespace varno;
  const Text text = FromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
  TStringList lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find(U'\n', start)) != Text::npos; start = end + 1) {
    lines.Add(TextView(text).substr(start, end - start));
  }
  lines.Add(TextView(text).substr(start));
  return lines;
}
