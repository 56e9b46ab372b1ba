// varno-cli --check: a template looked over against its database, as a compiler reports.
#pragma once

#include "app/cli/cli.h"

namespace varno {

// Loads and deals TEMPLATE as a run does and prepares each level's statement on DATABASE
// without reading a row, then prints "FILE:LINE:COLUMN: error: ..." and "...: warning: ..."
// lines on standard output, in line order. Returns 0 without errors, 1 with any.
int RunCheck(const TCliOptions& options);

}  // namespace varno
