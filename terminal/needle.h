// The needle meter's values: range, shown value, unit and colours, with the
// setters' rules and the percentage the needle points at. The painting is
// done by the window's meter widget, which reads these and is told through
// `repaint` when it must draw again.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

// A range setter refused its value; what() is "Value must be between A and B".
class NeedleRangeError : public std::out_of_range {
 public:
  NeedleRangeError(std::int32_t low, std::int32_t high);
  std::int32_t low, high;
};

class TNeedle {
 public:
  // Called whenever the meter must be drawn again; may be empty.
  std::function<void()> repaint;

  std::int32_t MinValue() const { return minValue; }
  std::int32_t MaxValue() const { return maxValue; }
  std::int32_t Progress() const { return progress; }
  const std::string& Unit() const { return unit; }
  bool ShowText() const { return showText; }
  std::uint32_t BackColor() const { return backColor; }  // 0xRRGGBB, the dial face
  std::uint32_t ForeColor() const { return foreColor; }  // 0xRRGGBB, kept, not drawn

  // Clamps value into MinValue .. MaxValue; stores it when it differs and
  // repaints only when the whole percentage changed with it.
  void SetProgress(std::int32_t value);
  // SetProgress(Progress + delta), then always repaints.
  void AddProgress(std::int32_t delta);
  // Equal to MinValue: nothing. Above MaxValue: NeedleRangeError with
  // -2147483647 and MaxValue - 1, nothing changed. Otherwise stores it, raises
  // Progress to it when lower, repaints.
  void SetMinValue(std::int32_t value);
  // 0: nothing (zero is the ignored input). Below MinValue: NeedleRangeError
  // with MinValue + 1 and 2147483647, nothing changed. Otherwise stores it,
  // lowers Progress to it when higher, repaints.
  void SetMaxValue(std::int32_t value);
  // Stores the text when it differs; always repaints.
  void SetUnit(const std::string& text);
  // Store and repaint only when the value differs.
  void SetShowText(bool on);
  void SetForeColor(std::uint32_t rgb);
  void SetBackColor(std::uint32_t rgb);

  // floor((Progress - MinValue) * 100 / (MaxValue - MinValue)), in floating
  // point; 0 when MaxValue equals MinValue.
  int GetPercentDone() const;
  // Needle angle in radians for the current percentage: 0.05 pi at 0 % to
  // 0.95 pi at 100 %, measured from the left end of the base line.
  double NeedleAngle() const;
  // Progress as a decimal number followed by Unit ("100%", "12dB").
  std::string Text() const;

 private:
  void Repaint() const {
    if (repaint) repaint();
  }

  std::int32_t minValue = 0;
  std::int32_t maxValue = 100;
  std::int32_t progress = 0;
  std::string unit = "%";
  bool showText = true;
  std::uint32_t backColor = 0xFFFFFF;
  std::uint32_t foreColor = 0x000000;
};
