/*
 * Converts durations to and from text such as "1h30m" or "1.5s", working in unsigned nanoseconds
 * and applying the sign last. Parsing takes number and unit pairs off the front of the text and
 * sums them, checking against the 64-bit range as it goes. Formatting fills a buffer from its end
 * towards its front, smallest unit first.
 */
#include "support/duration.hpp"

#include <cstdint>
#include <limits>

#include "support/quote.hpp"
#include "support/text.hpp"

namespace morvek::base {
namespace {

struct Unit {
  std::string_view name;
  uint64_t nanoseconds;
};

// Nanoseconds per unit. Both Unicode spellings of the micro prefix are accepted, as is plain "us";
// formatDuration() writes the micro sign.
constexpr Unit kUnits[] = {
    {"ns", 1},          {"us", 1'000},        {"\u00b5s", 1'000},  // micro sign
    {"\u03bcs", 1'000},                                            // Greek small letter mu
    {"ms", 1'000'000},  {"s", 1'000'000'000}, {"m", 60'000'000'000}, {"h", 3'600'000'000'000},
};

// Reads leading digits as an integer; false when it does not fit in 64 bits.
bool readInteger(std::string_view& text, uint64_t& value, size_t& digits) {
  value = 0;
  digits = 0;
  while (!text.empty() && isAsciiDigit(text.front())) {
    const auto digit = static_cast<uint64_t>(text.front() - '0');
    // Tested before multiplying, since value * 10 + digit could already have wrapped.
    if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) return false;
    value = value * 10 + digit;
    text.remove_prefix(1);
    ++digits;
  }
  return true;
}

// Reads the digits after a decimal point as value / scale; digits past what fits in
// 64 bits only lose precision.
void readFraction(std::string_view& text, uint64_t& value, double& scale, size_t& digits) {
  value = 0;
  scale = 1;
  digits = 0;
  // Stays set once a digit does not fit: a smaller digit further on might pass the check and would
  // then be added at the wrong decimal place.
  bool overflowed = false;
  while (!text.empty() && isAsciiDigit(text.front())) {
    const auto digit = static_cast<uint64_t>(text.front() - '0');
    if (!overflowed && value > (std::numeric_limits<uint64_t>::max() - digit) / 10) {
      overflowed = true;
    }
    if (!overflowed) {
      value = value * 10 + digit;
      scale *= 10;
    }
    text.remove_prefix(1);
    ++digits;
  }
}

}  // namespace

Result<Duration> parseDuration(std::string_view original) {
  const auto invalid = [&] { return fail("time: invalid duration " + quote(original)); };
  std::string_view text = original;
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Zero is the one number accepted without a unit, with or without a sign.
  if (text == "0") return Duration(0);
  if (text.empty()) return invalid();

  // Sums up to 2^63 pass until the sign is applied, because the negative range reaches one further
  // than the positive.
  constexpr uint64_t kMax = uint64_t{1} << 63;  // magnitude of the most negative value
  uint64_t total = 0;
  while (!text.empty()) {
    if (!(isAsciiDigit(text.front()) || text.front() == '.')) return invalid();

    uint64_t whole = 0;
    size_t wholeDigits = 0;
    if (!readInteger(text, whole, wholeDigits)) return invalid();
    uint64_t fraction = 0;
    double fractionScale = 1;
    size_t fractionDigits = 0;
    if (!text.empty() && text.front() == '.') {
      text.remove_prefix(1);
      readFraction(text, fraction, fractionScale, fractionDigits);
    }
    // One side of the point may be empty, as in "1.s" or ".5s", but not both.
    if (wholeDigits == 0 && fractionDigits == 0) return invalid();

    size_t unitLength = 0;
    // The unit runs to the next digit or point, so in "1h 30m" it is "h " with the space, which is
    // unknown.
    while (unitLength < text.size() && text[unitLength] != '.' && !isAsciiDigit(text[unitLength])) {
      ++unitLength;
    }
    if (unitLength == 0) return fail("time: missing unit in duration " + quote(original));
    const std::string_view unitName = text.substr(0, unitLength);
    text.remove_prefix(unitLength);
    const Unit* unit = nullptr;
    for (const Unit& candidate : kUnits) {
      if (candidate.name == unitName) unit = &candidate;
    }
    if (unit == nullptr) {
      return fail("time: unknown unit " + quote(unitName) + " in duration " + quote(original));
    }

    // Dividing first keeps the product on the next line within 2^63.
    if (whole > kMax / unit->nanoseconds) return invalid();
    uint64_t value = whole * unit->nanoseconds;
    if (fraction > 0) {
      // For "1.5h" the fraction is 5 and the scale 10, adding 5 * (3.6e12 / 10) = 1.8e12 ns. The
      // cast truncates, so "0.5ns" adds nothing.
      const auto extra = static_cast<uint64_t>(
          static_cast<double>(fraction) * (static_cast<double>(unit->nanoseconds) / fractionScale));
      value += extra;
      if (value > kMax) return invalid();
    }
    total += value;
    if (total > kMax) return invalid();
  }
  // Negating 2^63 directly would not fit in int64_t, so one is taken off before negating and again
  // after. For "-0s" the unsigned subtraction wraps, the cast gives -1, and the result is 0.
  if (negative) return Duration(-static_cast<int64_t>(total - 1) - 1);
  if (total > kMax - 1) return invalid();
  return Duration(static_cast<int64_t>(total));
}

namespace {

// Writes the fraction of `value` with `precision` decimal digits, trailing zeros dropped,
// into the front of `buffer` ending at `end`; returns the new start and the integer part.
size_t formatFraction(char* buffer, size_t end, uint64_t& value, int precision) {
  // Digits come lowest first, and nothing is written until one is nonzero. With value 1500 and
  // precision 3, two zeros are skipped, ".5" is written and value is left at 1; if all the digits
  // are zero, the point is dropped too.
  bool printing = false;
  for (int i = 0; i < precision; ++i) {
    const uint64_t digit = value % 10;
    printing = printing || digit != 0;
    if (printing) buffer[--end] = static_cast<char>('0' + digit);
    value /= 10;
  }
  if (printing) buffer[--end] = '.';
  return end;
}

size_t formatInteger(char* buffer, size_t end, uint64_t value) {
  // The loop below writes nothing for zero, yet "1m0s" needs its digit.
  if (value == 0) {
    buffer[--end] = '0';
    return end;
  }
  while (value > 0) {
    buffer[--end] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return end;
}

}  // namespace

std::string formatDuration(Duration duration) {
  const int64_t count = duration.count();
  if (count == 0) return "0s";
  const bool negative = count < 0;
  // Negating as unsigned also works for the most negative count, whose magnitude has no int64_t
  // form.
  uint64_t value =
      negative ? uint64_t{0} - static_cast<uint64_t>(count) : static_cast<uint64_t>(count);

  // The longest result, "-2562047h47m16.854775808s", takes 25 characters.
  char buffer[32];
  size_t end = sizeof buffer;
  if (value < 1'000'000'000) {
    // Below one second: the largest fitting unit with a fraction.
    int precision = 0;
    std::string_view unit;
    if (value < 1'000) {
      unit = "ns";
    } else if (value < 1'000'000) {
      unit = "\u00b5s", precision = 3;
    } else {
      unit = "ms", precision = 6;
    }
    end -= unit.size();
    unit.copy(buffer + end, unit.size());
    end = formatFraction(buffer, end, value, precision);
    end = formatInteger(buffer, end, value);
  } else {
    buffer[--end] = 's';
    end = formatFraction(buffer, end, value, 9);
    // value is now whole seconds.
    end = formatInteger(buffer, end, value % 60);
    value /= 60;
    // Larger units appear only when something is left for them, but smaller ones are kept even at
    // zero: 3600 s leaves 60 minutes, then 1 hour, giving "1h0m0s".
    if (value > 0) {
      buffer[--end] = 'm';
      end = formatInteger(buffer, end, value % 60);
      value /= 60;
      if (value > 0) {
        buffer[--end] = 'h';
        end = formatInteger(buffer, end, value);
      }
    }
  }
  if (negative) buffer[--end] = '-';
  return std::string(buffer + end, sizeof buffer - end);
}

}  // namespace morvek::base
