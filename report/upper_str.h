// Upper-casing as the report engine does it: only the letters a to z change.
#pragma once

#include "platform/text.h"

namespace varno {

Text UpperStr(TextView s);
// True when UpperStr(s) equals upper, which must be in capitals already; allocates nothing.
bool EqualsUpperStr(TextView s, TextView upper);

}  // namespace varno
