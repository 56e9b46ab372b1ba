// The check that a run's outputs are none of its inputs, made before anything is written.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "report/output_target.h"

namespace varno {

// A file as what it is, not as a name: one that exists by its device and inode (Name empty),
// a name not there yet by its folder's device and inode and the name.
struct TFileId {
  dev_t Dev = 0;
  ino_t Ino = 0;
  std::string Name;
  bool operator==(const TFileId&) const = default;
};

// The files a run reads: the template (by its name, or by the descriptor it was read from),
// the profile, and the files the database's driver says it opens, whatever name, URI or link
// led there. Gathered once, before the run opens anything; a file is known by its device and
// inode, one that does not exist yet (a write-ahead log) by its folder's and its name.
class TRunInputs {
 public:
  // template_fd >= 0: the template was read from that descriptor (standard input), and
  // template_file only names it. Throws EDatabaseError when the database's driver cannot say
  // which files it would open; a name that stands for no database fails later, when opened.
  TRunInputs(const std::string& template_file, int template_fd, const std::string& database_name);

  // Refuses an output (a file, a split pattern or one file of a split, or for the printer the
  // profile's [printer] file) that would replace one of the inputs, through any link or name:
  // EInOutError saying which. Standard output, and an existing file that is not a regular one
  // (a terminal, a pipe, a device: written in place), pass.
  void Refuse(const TOutputTarget& output) const;
  // The same for the file output of a name that its folder (dev, ino) did not hold, as
  // TSplitFolder knows: only the inputs not made yet can be there, and no look is needed.
  void RefuseNew(dev_t dev, ino_t ino, std::string_view name, const std::string& output) const;

 private:
  struct TInput {
    TFileId Id;
    std::string What;  // "the template 't.tpl'"
  };
  void Add(const std::string& path, std::string what);
  void RefuseFile(const std::string& output, const char* what_output) const;
  void RefuseId(const TFileId& id, const std::string& output, const char* what_output) const;

  std::vector<TInput> FInputs;
};

}  // namespace varno
