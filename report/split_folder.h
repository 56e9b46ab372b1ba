// The names a split's folder held when the run began.
//
// Looking at a new name takes its folder's lock, which the link of every file made there
// takes too: a split's jobs, looking at the names of their files, and the writer, linking the
// files before them, wait for each other at every file. So a name the folder did not hold is
// made without a look at it: what the checks of an output would find there is known (nothing,
// and for the inputs not made yet, their folder and name). A name that appears meanwhile makes
// the link fail, and the full check then runs before the file there is replaced
// (TReplaceFile's check); so does a name that a file system ignoring letter case matches with
// another.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace varno {

class TSplitFolder {
 public:
  static constexpr std::size_t kMaxNames = 50000;

  // folder: "" for the current one, else a path ending in '/'. A folder that cannot be read,
  // or holds more than max_names entries, is not listed: every name then takes the full check.
  explicit TSplitFolder(const std::string& folder, std::size_t max_names = kMaxNames);

  // Whether the folder did not hold name, the last part of a file name in it.
  bool IsNew(std::string_view name) const;
  dev_t Dev() const { return FDev; }
  ino_t Ino() const { return FIno; }

 private:
  bool FListed = false;
  dev_t FDev = 0;
  ino_t FIno = 0;
  std::vector<std::string> FNames;  // sorted
};

}  // namespace varno
