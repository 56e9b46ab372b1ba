// The folder of its own that a harness writes its files into.
#pragma once

#include <stdlib.h>

#include <string>

inline std::string Folder() {
  static std::string folder = [] {
    std::string pattern = "/tmp/varno-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) abort();
    return pattern;
  }();
  return folder;
}
