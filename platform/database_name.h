// What a database name stands for: a path, or an alias in the profile.
#pragma once

#include <string>

#include "platform/profile.h"

namespace varno {

enum class TDatabaseKind { kSqliteFile, kDirectory, kPostgreSQL };

struct TDatabaseTarget {
  TDatabaseKind Kind = TDatabaseKind::kSqliteFile;
  std::string Path;   // a file or a directory
  std::string Alias;  // the alias name when the profile named it, else empty
};

// An empty name, or one holding "/", "\" or ":", is a path (empty: the current directory).
// Another name is an alias when the profile has a section "alias:NAME"; failing that, the
// name of an existing file or directory. Throws EDatabaseError for an unknown alias.
TDatabaseTarget ResolveDatabaseName(const std::string& name, const TProfile& profile);

}  // namespace varno
