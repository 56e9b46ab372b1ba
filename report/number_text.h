// The text of a numeric field's value: fixed-point with a count of decimals.
#pragma once

#include <cstdint>

#include "report/short_text.h"

namespace varno {

// Fixed-point text with `decimals` digits after a "." (more than 18 count as 18), no
// separators, whatever the locale. The value is taken as its decimal expansion to 18
// significant digits, digits past the 18th written as "0", and rounded half away from zero at
// the last written digit; a negative value keeps its "-" when it rounds to zero. A magnitude of
// 1e36 or more is written as " d.dddddddddddddddddE+dddd" ("-" for a negative value) instead,
// 26 characters. Infinities and NaN give "INF", "-INF" and "NAN".
TShortText FloatToFixed(double value, std::uint8_t decimals);

}  // namespace varno
