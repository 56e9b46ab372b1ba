// varno-cli --describe: a database's tables, or one table's columns as placeholders see them.
#pragma once

#include "app/cli/cli.h"

namespace varno {

// Prints the tables of DATABASE, one a line, or with TABLE its columns in an aligned table:
// name, field type, size, and the default width of a placeholder. Returns 0, or 1 after an
// error on stderr.
int RunDescribe(const TCliOptions& options);

}  // namespace varno
