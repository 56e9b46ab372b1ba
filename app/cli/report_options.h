// What varno-cli's options give a report: parameter values and a frozen clock.
#pragma once

#include "app/cli/cli.h"
#include "platform/dataset/param_values.h"

namespace varno {

// The --param values. Throws EVarnoError for one that does not read (the parser checked them).
TParamValues ReportParams(const TCliOptions& options);

// Freezes the clock at --now, else at SOURCE_DATE_EPOCH when set. Throws EVarnoError for a
// SOURCE_DATE_EPOCH that is no number of seconds.
void ApplyClock(const TCliOptions& options);

}  // namespace varno
