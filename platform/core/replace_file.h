// A file that a run writes whole or not at all: a regular file is written to a temporary file
// beside it and renamed over it at the end, or, where the folder takes no new file, written
// to a temporary file elsewhere and copied over it. A name that does not exist yet is written
// to a file without a name in its folder (O_TMPFILE), linked to the name at the end.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

#include "platform/core/unique_fd.h"

namespace varno {

// Anything that is no regular file (a terminal, a pipe, /dev/null, a device) is written in
// place, as a plain open would. An existing file in a folder that takes no new file is
// written to a temporary file in TMPDIR (else /tmp) and copied over it by Commit, which is not
// atomic but leaves it untouched until then. A new file gets the mode a plain create gives; a
// replaced one keeps its owner and group where the process may set them, its mode (without
// setuid and setgid when the owner or group could not be kept), its ACL and other extended
// attributes. Where an old file is replaced, Commit syncs the new one before the rename and the
// folder after it; a new name has nothing to lose, so a split into thousands of new files stays
// fast. Not copyable; Discard() runs unless Commit() did.
class TReplaceFile {
 public:
  // Runs when a name its caller saw free is not, or cannot be taken the quick way: a full check
  // of the name, which throws to keep whatever is there.
  using TNameCheck = std::function<void()>;

  // Opens for writing; throws EInOutError ("Cannot create 'NAME': reason").
  explicit TReplaceFile(const std::string& file_name);
  // For a name that its caller knows its folder did not hold when the run began: the file is
  // made without a name at once, with no look at the name. check runs first where that cannot
  // be (the file is then opened as above), and at Commit before a file that took the name
  // meanwhile is replaced.
  TReplaceFile(const std::string& file_name, TNameCheck check);
  ~TReplaceFile();
  TReplaceFile(const TReplaceFile&) = delete;
  TReplaceFile& operator=(const TReplaceFile&) = delete;

  int Fd() const { return FFd.Get(); }
  // Syncs, closes, and renames the temporary file over the name (or copies it over); throws
  // EInOutError. After a failure the temporary file is gone and the old file is as it was,
  // except for a copy that failed part way.
  void Commit();
  // Closes, and removes the temporary file: what was there before stays untouched.
  void Discard() noexcept;

 private:
  void Open();
  bool OpenUnnamed();
  void CommitUnnamed();

  std::string FFileName;   // as given, for messages
  std::string FTarget;     // what the rename replaces: the file a symbolic link names
  std::string FTemporary;  // empty when written in place
  TUniqueFd FFd;           // the temporary file, or the file written in place
  TUniqueFd FCopyTo;       // the file Commit copies over, when no rename can replace it
  mode_t FMode = 0;        // what the temporary file gets once written
  bool FReplaces = false;  // an old file is there to lose: the rename is synced around
  bool FUnnamed = false;   // FFd has no name until Commit links it
  TNameCheck FCheck;       // for a name made without a look at it
};

// A temporary file's name starts with this, and no folder database loads it as a table.
inline constexpr char kTemporaryMark[] = ".varno-";

// Removes every temporary file not yet committed or discarded. Async-signal-safe: for the
// handlers of signals that end the program.
void RemoveTemporaryFilesNow() noexcept;

}  // namespace varno
