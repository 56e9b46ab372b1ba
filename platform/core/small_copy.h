// Copies of the few bytes that a line is built from.
#pragma once

#include <cstddef>
#include <cstring>

namespace varno {

// Most pieces of a line are a few bytes, a whole line some dozens: two fixed-size copies that
// may overlap cost less than a call to memcpy, and read nothing outside the piece.
inline void CopySmall(char* to, const char* from, std::size_t n) {
  // The short pieces, most of them, are told apart in two or three tests.
  if (n < 8) {
    if (n >= 4) {
      std::memcpy(to, from, 4);
      std::memcpy(to + n - 4, from + n - 4, 4);
    } else if (n > 0) {
      to[0] = from[0];
      to[n / 2] = from[n / 2];
      to[n - 1] = from[n - 1];
    }
  } else if (n < 16) {
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else if (n <= 32) {
    std::memcpy(to, from, 16);
    std::memcpy(to + n - 16, from + n - 16, 16);
  } else {
    std::memcpy(to, from, n);
  }
}

}  // namespace varno
