/*
 * Keeps the meter's value between its two limits and asks for a redraw when the picture may have
 * changed. The value setters clamp, while the range setters refuse a limit that would cross the
 * other one and pull the value along with an accepted one. GetPercentDone reduces the value to a
 * whole percentage, which sets the needle angle and decides whether SetProgress redraws.
 */
#include "terminal/needle.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace {

std::string RangeMessage(std::int32_t low, std::int32_t high) {
  return "Value must be between " + std::to_string(low) + " and " + std::to_string(high);
}

}  // namespace

NeedleRangeError::NeedleRangeError(std::int32_t low, std::int32_t high)
    : std::out_of_range(RangeMessage(low, high)), low(low), high(high) {}

void TNeedle::SetProgress(std::int32_t value) {
  if (value < minValue) value = minValue;
  if (value > maxValue) value = maxValue;
  if (value == progress) return;
  // Taken before the store, for comparison: in a range of 0 to 1000, going from 500 to 505 stays
  // at 50 percent and does not repaint.
  const int before = GetPercentDone();
  progress = value;
  if (GetPercentDone() != before) Repaint();
}

void TNeedle::AddProgress(std::int32_t delta) {
  // Saturating, so that a delta never wraps round the 32-bit range.
  const std::int64_t sum = static_cast<std::int64_t>(progress) + delta;
  const std::int64_t lo = std::numeric_limits<std::int32_t>::min();
  const std::int64_t hi = std::numeric_limits<std::int32_t>::max();
  // With progress at 2147483647, adding 1 gives 2147483648 in 64 bits and is held at 2147483647;
  // SetProgress then clamps to the meter's own range.
  SetProgress(static_cast<std::int32_t>(sum < lo ? lo : sum > hi ? hi : sum));
  Repaint();
}

void TNeedle::SetMinValue(std::int32_t value) {
  if (value == minValue) return;
  // Moving the whole range up needs SetMaxValue first: going from 0..100 to 200..300, a minimum of
  // 200 is refused while the maximum is still 100.
  if (value > maxValue) throw NeedleRangeError(-2147483647, maxValue - 1);
  minValue = value;
  if (progress < minValue) progress = minValue;
  Repaint();
}

void TNeedle::SetMaxValue(std::int32_t value) {
  if (value == 0) return;
  // Moving the range down needs the opposite order, SetMinValue before SetMaxValue.
  if (value < minValue) throw NeedleRangeError(minValue + 1, 2147483647);
  maxValue = value;
  if (progress > maxValue) progress = maxValue;
  Repaint();
}

void TNeedle::SetUnit(const std::string& text) {
  if (text != unit) unit = text;
  Repaint();
}

void TNeedle::SetShowText(bool on) {
  if (on == showText) return;
  showText = on;
  Repaint();
}

void TNeedle::SetForeColor(std::uint32_t rgb) {
  if (rgb == foreColor) return;
  foreColor = rgb;
  Repaint();
}

void TNeedle::SetBackColor(std::uint32_t rgb) {
  if (rgb == backColor) return;
  backColor = rgb;
  Repaint();
}

int TNeedle::GetPercentDone() const {
  if (maxValue == minValue) return 0;
  // Converted before subtracting, because the span of two 32-bit limits can exceed the 32-bit
  // range.
  const double span = static_cast<double>(maxValue) - static_cast<double>(minValue);
  const double done = (static_cast<double>(progress) - static_cast<double>(minValue)) * 100.0 / span;
  return static_cast<int>(std::floor(done));
}

double TNeedle::NeedleAngle() const {
  // At 50 percent this is 0.45 pi + 0.05 pi, half pi, so the needle stands upright.
  return GetPercentDone() * 0.01 * 0.9 * std::numbers::pi + 0.05 * std::numbers::pi;
}

std::string TNeedle::Text() const { return std::to_string(progress) + unit; }
