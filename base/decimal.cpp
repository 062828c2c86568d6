/*
 * Scans a sign and digits once, keeping both a saturating magnitude and a wrapping 32-bit value,
 * so the caller can choose clamping, wrapping or a range check afterwards.
 */
#include "base/decimal.h"

#include <climits>

DecimalPrefix ReadDecimalPrefix(std::string_view text) {
  DecimalPrefix r;
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) r.negative = text[i++] == '-';
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const unsigned digit = static_cast<unsigned>(text[i] - '0');
    // Tested before multiplying, so the product can't overflow: after 922337203685477580, a digit
    // 8 gives exactly 2^63, while a 9 goes to kHeld and stays there.
    if (r.magnitude < DecimalPrefix::kHeld)
      r.magnitude = r.magnitude > (DecimalPrefix::kHeld - 1 - digit) / 10 ? DecimalPrefix::kHeld
                                                                         : r.magnitude * 10 + digit;
    r.low32 = r.low32 * 10u + digit;
    ++r.digits;
  }
  // A sign without digits is no number: "-" leaves end at 0, though negative stays true.
  r.end = r.digits > 0 ? i : 0;
  return r;
}

std::int64_t DecimalPrefix::Clamped64() const {
  constexpr std::uint64_t limit = std::uint64_t{1} << 63;  // magnitude of INT64_MIN
  if (negative) return magnitude >= limit ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
  return magnitude >= limit ? INT64_MAX : static_cast<std::int64_t>(magnitude);
}

int DecimalPrefix::ClampedInt() const {
  const std::int64_t v = Clamped64();
  return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
}

std::int32_t DecimalPrefix::Wrapped32() const {
  // Unsigned negation wraps: "-4294967295" gives 1.
  return static_cast<std::int32_t>(negative ? 0u - low32 : low32);
}

bool DecimalPrefix::Within(std::int64_t min, std::int64_t max) const {
  if (magnitude >= kHeld) return false;
  const std::int64_t v = Clamped64();
  // Clamped64 turns +2^63 into INT64_MAX, so the magnitude must tell it from a genuine INT64_MAX.
  return v >= min && v <= max && !(v == INT64_MAX && magnitude > static_cast<std::uint64_t>(INT64_MAX));
}

std::size_t LeadingWhiteSpace(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  return i;
}
