// The text of a numeric field's value: fixed-point with a count of decimals.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "report/short_text.h"

namespace varno {

// Fixed-point text with `decimals` digits after a "." (more than 18 count as 18), no
// separators, whatever the locale. The value is taken as its decimal expansion to 18
// significant digits, digits past the 18th written as "0", and rounded half away from zero at
// the last written digit; a negative value keeps its "-" when it rounds to zero. A magnitude of
// 1e36 or more is written as " d.dddddddddddddddddE+dddd" ("-" for a negative value) instead,
// 26 characters. Infinities and NaN give "INF", "-INF" and "NAN".
TShortText FloatToFixed(double value, std::uint8_t decimals);

// Room for any text FloatToFixed gives.
using TFixedBuffer = std::array<char, 64>;
// FloatToFixed's text, all ASCII, written into buffer (or a constant) without a TShortText.
std::string_view FixedText(double value, std::uint8_t decimals, TFixedBuffer& buffer);
// FixedText of the value as a double, without converting a whole number that is exact in one.
std::string_view FixedText(std::int64_t value, std::uint8_t decimals, TFixedBuffer& buffer);

}  // namespace varno
