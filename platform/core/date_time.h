// Dates and times, and their text in the profile's formats.
#pragma once

#include <cstdint>

#include <functional>
#include <optional>
#include <string_view>

#include "platform/core/settings.h"
#include "platform/core/text.h"

namespace varno {

struct TDateTime {
  int Year = 1899, Month = 12, Day = 30;
  int Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
  bool operator==(const TDateTime&) const = default;
};

// The local time; tests may put a fixed clock in its place (nullptr restores the real one).
TDateTime Now();
void SetClock(std::function<TDateTime()> clock);
// Whether Now() gives a clock put in its place (a frozen one) rather than the real time.
bool ClockIsSet();
// The real time, in nanoseconds since the epoch.
std::int64_t RealTimeNs();
// While one lives, Now() on its thread reads *ns (a RealTimeNs() reading) instead of the real
// time, unless a clock is set: a job shows the time its chunk was handed out, so that times
// never go backwards down a report that several threads render.
class TThreadClock {
 public:
  explicit TThreadClock(const std::int64_t* ns);
  ~TThreadClock();
  TThreadClock(const TThreadClock&) = delete;
  TThreadClock& operator=(const TThreadClock&) = delete;

 private:
  const std::int64_t* FOuter;
};

// A frozen clock, for output that is the same on every run: "YYYY-MM-DD HH:MM:SS" in local
// time, as --now gives it. Throws EVarnoError for any other text.
TDateTime ParseFrozenClock(std::string_view text);
// SOURCE_DATE_EPOCH, the reproducible builds' convention: whole seconds since the epoch, shown
// in UTC. Empty when the variable is unset or empty; throws EVarnoError for other text.
std::optional<TDateTime> SourceDateEpoch();
// Now() gives value from here on.
void FreezeClock(const TDateTime& value);

// Renders format letters: d dd ddd dddd, m mm mmm mmmm (minutes right after an h), yy yyyy,
// h hh, n nn, s ss, AMPM, am/pm, a/p, "/" and ":" as the separators, quoted literals.
// out is replaced by the text.
void FormatDateTime(TextView format, const TDateTime& value, const TIntlFormats& intl, Text& out);
// The short date format, and the long time format, of the given (default: process) settings.
void DateToStr(const TDateTime& value, Text& out, const TIntlFormats& intl = Settings().Intl());
void TimeToStr(const TDateTime& value, Text& out, const TIntlFormats& intl = Settings().Intl());

// Reads "YYYY-MM-DD", "HH:MM[:SS[.fff]]" or "YYYY-MM-DD[ T]HH:MM[:SS[.fff]]".
bool ParseIsoDate(std::string_view text, TDateTime& out);
bool ParseIsoTime(std::string_view text, TDateTime& out);
bool ParseIsoDateTime(std::string_view text, TDateTime& out);

}  // namespace varno
