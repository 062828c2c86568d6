// The one reader of decimal numbers: the settings store, the macros, the
// Preferences dialog and the commands all read digits through it, each
// keeping its own rule for white space, range and what may follow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// A decimal number at the very start of a text: one optional sign ('+' or
// '-'), then the decimal digits up to the first character that is not one.
struct DecimalPrefix {
  bool negative = false;
  std::size_t digits = 0;       // how many digits were read
  std::size_t end = 0;          // index just past the last character read (sign included)
  std::uint64_t magnitude = 0;  // the digits' value, held at kHeld once beyond 2^63
  std::uint32_t low32 = 0;      // the digits' value modulo 2^32, sign not applied

  static constexpr std::uint64_t kHeld = (std::uint64_t{1} << 63) + 1;

  // The signed value, held at the limits of the type.
  std::int64_t Clamped64() const;
  int ClampedInt() const;
  // The signed value modulo 2^32 (a 32-bit accumulator that wraps).
  std::int32_t Wrapped32() const;
  // The signed value lies within min .. max.
  bool Within(std::int64_t min, std::int64_t max) const;
};

DecimalPrefix ReadDecimalPrefix(std::string_view text);

// Characters from the start of text that are white space: blank, tab, line
// feed, vertical tab, form feed, carriage return.
std::size_t LeadingWhiteSpace(std::string_view text);
