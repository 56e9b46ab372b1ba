#include "report/number_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "platform/core/small_copy.h"

namespace varno {
namespace {

constexpr int kSignificantDigits = 18;
constexpr int kMaxDecimals = 18;

// A magnitude as 18 significant digits, the first at the place 10^Exponent.
struct TDecimal {
  std::array<char, kSignificantDigits> Digits;
  int Exponent = 0;

  // The digit at place 10^place, "0" outside the 18 digits.
  char At(int place) const {
    int index = Exponent - place;
    return index >= 0 && index < kSignificantDigits ? Digits[index] : '0';
  }
};

// Reads "d.ddd...e+XX" as written by to_chars: digits without the point, and the exponent.
int ReadScientific(const char* begin, const char* end, char* digits, int max_digits) {
  int count = 0;
  const char* p = begin;
  for (; p != end && *p != 'e'; ++p) {
    if (*p != '.' && count < max_digits) digits[count++] = *p;
  }
  int exponent = 0;
  std::from_chars(p + 1 + (p[1] == '+'), end, exponent);
  return exponent;
}

// The decimal expansion of a finite, non-zero magnitude to 18 significant digits, the 18th
// rounded half away from zero.
TDecimal SignificantDigits(double magnitude) {
  TDecimal d;
  // Seven digits past the 18th decide nearly every case; only "5000000" may hide an exact
  // tie or a value just below one, and then the exact expansion (at most 767 digits) decides.
  constexpr int kGuard = 7;
  std::array<char, 40> buffer;
  std::array<char, kSignificantDigits + kGuard> digits;
  auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), magnitude,
                              std::chars_format::scientific, kSignificantDigits + kGuard - 1);
  d.Exponent = ReadScientific(buffer.data(), result.ptr, digits.data(), digits.size());
  bool round_up = digits[kSignificantDigits] >= '5';
  if (std::string_view(digits.data() + kSignificantDigits, kGuard) == "5000000") {
    std::array<char, 800> exact;
    std::array<char, kSignificantDigits + 1> exact_digits;
    auto exact_end = std::to_chars(exact.data(), exact.data() + exact.size(), magnitude,
                                   std::chars_format::scientific, 780);
    d.Exponent =
        ReadScientific(exact.data(), exact_end.ptr, exact_digits.data(), exact_digits.size());
    std::copy_n(exact_digits.begin(), kSignificantDigits, digits.begin());
    round_up = exact_digits[kSignificantDigits] >= '5';
  }
  std::copy_n(digits.begin(), kSignificantDigits, d.Digits.begin());
  if (round_up) {
    int i = kSignificantDigits - 1;
    for (; i >= 0 && d.Digits[i] == '9'; --i) d.Digits[i] = '0';
    if (i >= 0) {
      ++d.Digits[i];
    } else {
      d.Digits[0] = '1';
      ++d.Exponent;
    }
  }
  return d;
}

// Writes ASCII into a TFixedBuffer; nothing FixedText writes can pass its end.
struct TWriter {
  char* End;
  void Put(char c) { *End++ = c; }
  void Put(std::string_view s) {
    CopySmall(End, s.data(), s.size());
    End += s.size();
  }
  void Fill(std::size_t count, char c) { End = std::fill_n(End, count, c); }
  void PutInteger(std::uint64_t value, int min_digits = 1) {
    if (min_digits <= 1) {
      End = std::to_chars(End, End + 20, value).ptr;
      return;
    }
    char digits[64];  // roomier than a number needs, which the compiler can see
    char* stop = std::to_chars(digits, digits + sizeof digits, value).ptr;
    const int count = static_cast<int>(stop - digits);
    if (count < min_digits) Fill(min_digits - count, '0');
    Put(std::string_view(digits, count));
  }
};

void PutScientific(TWriter& out, bool negative, const TDecimal& d) {
  out.Put(negative ? '-' : ' ');
  out.Put(d.Digits[0]);
  out.Put('.');
  out.Put(std::string_view(d.Digits.data() + 1, kSignificantDigits - 1));
  out.Put('E');
  out.Put(d.Exponent < 0 ? '-' : '+');
  out.PutInteger(std::abs(d.Exponent), 4);
}

// A whole number below 1e15, exact in a double: its digits, then the decimals as zeros.
std::string_view WholeText(bool negative, std::uint64_t magnitude, int places,
                           TFixedBuffer& buffer) {
  TWriter out{buffer.data()};
  if (negative) out.Put('-');
  out.PutInteger(magnitude);
  if (places > 0) {
    out.Put('.');
    out.Fill(places, '0');
  }
  return std::string_view(buffer.data(), out.End - buffer.data());
}

// units / 10^places with its point, at the end of buffer: the digits from the last backwards,
// two at a step, and at least one before the point ("0.05").
std::string_view UnitsText(bool negative, std::uint64_t units, int places, TFixedBuffer& buffer) {
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  char* const end = buffer.data() + buffer.size();
  char* at = end;
  auto pair = [&] {
    const char* digits = kPairs + 2 * (units % 100);
    at -= 2;
    at[0] = digits[0];
    at[1] = digits[1];
    units /= 100;
  };
  int place = 0;
  for (; place + 2 <= places; place += 2) pair();
  if (place < places) {
    *--at = static_cast<char>('0' + units % 10);
    units /= 10;
  }
  if (places > 0) *--at = '.';
  while (units >= 100) pair();
  if (units >= 10) {
    pair();
  } else {
    *--at = static_cast<char>('0' + units);
  }
  if (negative) *--at = '-';
  return std::string_view(at, static_cast<std::size_t>(end - at));
}

// FixedText from the 18-digit expansion: what the quick ways below cannot write. Out of line,
// so that a price does not pay for this part's registers.
[[gnu::noinline]] std::string_view ExpandedText(bool negative, double magnitude, int places,
                                                TFixedBuffer& buffer) {
  TWriter out{buffer.data()};
  auto text = [&] { return std::string_view(buffer.data(), out.End - buffer.data()); };
  TDecimal d;
  if (magnitude == 0) {
    d.Digits.fill('0');
  } else {
    d = SignificantDigits(magnitude);
  }
  if (magnitude >= 1e36) {
    PutScientific(out, negative, d);
    return text();
  }

  // The written digits, from the highest integer place down to the last decimal, then one
  // more in front for a carry of the rounding.
  const int top = std::max(d.Exponent, 0);
  std::array<char, 40 + kMaxDecimals> digits;
  int count = 0;
  digits[count++] = '0';
  for (int place = top; place >= -places; --place) digits[count++] = d.At(place);
  if (d.At(-places - 1) >= '5') {
    int i = count - 1;
    for (; digits[i] == '9'; --i) digits[i] = '0';
    ++digits[i];
  }
  const int integer_end = count - places;
  const int first = digits[0] == '0' ? 1 : 0;

  if (negative) out.Put('-');
  out.Put(std::string_view(digits.data() + first, integer_end - first));
  if (places > 0) {
    out.Put('.');
    out.Put(std::string_view(digits.data() + integer_end, places));
  }
  return text();
}

}  // namespace

std::string_view FixedText(double value, std::uint8_t decimals, TFixedBuffer& buffer) {
  if (std::isnan(value)) {
    return "NAN";
  }
  const bool negative = std::signbit(value);
  if (std::isinf(value)) {
    return negative ? "-INF" : "INF";
  }
  const int places = std::min<int>(decimals, kMaxDecimals);
  const double magnitude = std::fabs(value);

  // Whole numbers below 1e15 (counts, quantities) are exact in a double and need no rounding.
  // (Converting to an integer and back tells a whole number without a call to floor; below
  // 1e15 a signed conversion holds it, and is one instruction.)
  if (magnitude < 1e15 && static_cast<double>(static_cast<std::int64_t>(magnitude)) == magnitude) {
    return WholeText(negative, static_cast<std::uint64_t>(magnitude), places, buffer);
  }

  // When the shortest digits that name the double end within the decimals asked for, and the
  // last written place is far above the double's precision, rounding the 18-digit expansion
  // at that place gives those digits exactly: prices and the like need no long expansion.
  // Those digits are then the one number of that many decimals that reads back as the double
  // (the double's rounding interval is narrower than a unit of the last place), so scaling
  // and one division find them without printing the shortest digits.
  static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8, 1e9,
                                       1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18};
  if (magnitude * kPowers[places] < 1e15) {
    // Any rounding to a whole number will do: the division below checks what it found.
    const auto units = static_cast<std::int64_t>(magnitude * kPowers[places] + 0.5);
    if (static_cast<double>(units) / kPowers[places] == magnitude) {
      return UnitsText(negative, static_cast<std::uint64_t>(units), places, buffer);
    }
  }
  return ExpandedText(negative, magnitude, places, buffer);
}

std::string_view FixedText(std::int64_t value, std::uint8_t decimals, TFixedBuffer& buffer) {
  // Exact in a double, so the double's text is the whole number's.
  constexpr std::int64_t kExact = 1'000'000'000'000'000;
  if (value <= -kExact || value >= kExact) {
    return FixedText(static_cast<double>(value), decimals, buffer);
  }
  if (decimals == 0) {
    // Counts and quantities: the digits alone.
    return std::string_view(buffer.data(),
                            std::to_chars(buffer.data(), buffer.data() + buffer.size(), value).ptr);
  }
  const std::uint64_t magnitude = value < 0 ? -static_cast<std::uint64_t>(value) : value;
  return WholeText(value < 0, magnitude, std::min<int>(decimals, kMaxDecimals), buffer);
}

TShortText FloatToFixed(double value, std::uint8_t decimals) {
  TFixedBuffer buffer;
  TShortText out;
  AppendAscii(FixedText(value, decimals, buffer), out);
  return out;
}

}  // namespace varno
