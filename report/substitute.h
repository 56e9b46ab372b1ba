// Placeholder substitution: a header or footer line turned into the line to write.
#pragma once

#include <cstddef>

#include "platform/text.h"
#include "report/short_text.h"
#include "report/varno.h"

namespace varno {

// Replaces every placeholder "[Name{width}{align}{decimals}]" of the line by a field of the
// current record of level 1 to 3, a counter of that level, or the date or time. Reads only
// that level's query and counters. The result, at most 255 characters, goes into out (its
// capacity is reused; line may view out). Errors of the data-access layer pass through, as
// "Field '%s' not found" for a name that matches no field.
void SubstituteLine(TVarno& varno, int level, TextView line, Text& out);

// Cuts the first group from open to the first close (searched from the start of the text, so a
// close in front of the open ends an empty group) out of text, with the same deletions in
// mirror, and puts it into group. Returns the 1-based position of the open, 0 when there is
// none (and then changes nothing).
std::size_t ExtractGroup(TShortText& text, TShortText& mirror, char32_t open, char32_t close,
                         TShortText& group);

}  // namespace varno
