// An MT63 mode as one value: the bandwidth and the interleave depth that
// transmitter and receiver share.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

struct ModemMode {
  int bandwidth = 1000;        // Hz: 500, 1000 or 2000
  bool longInterleave = true;  // 64 symbols; false: 32 symbols

  // The six modes, in the order of the Mode menu: 500S, 500L, 1000S, 1000L,
  // 2000S, 2000L.
  static const std::array<ModemMode, 6>& All();

  // The mode of a Mode-menu index (0, 1, 2: 500, 1000, 2000 Hz; any other
  // index gives 1000 Hz) and an interleave flag (non-zero = long).
  static ModemMode FromIndex(int modeIndex, int longInterleave);

  // A mode's name, case-insensitive: "500S" ... "2000L", optionally written
  // as operators know it from other programs: an "MT63" prefix followed by
  // '-', ' ', '_' or nothing ("MT63-1000L", "mt63 500s") and the bandwidth in
  // kHz ("1K", "2k", "0.5K": "MT63-2KS"). Nothing else on the line; nothing
  // for any other text.
  static std::optional<ModemMode> Parse(std::string_view text);

  // The six names for messages: "500S, 500L, 1000S, 1000L, 2000S or 2000L".
  static const char* Names();

  // "500S" ... "2000L".
  std::string Name() const;
  // 0, 1, 2 for 500, 1000, 2000 Hz.
  int Index() const;
  // 64 for long interleave, 32 for short.
  int InterleaveDepth() const;
  // 0 or 1, as the modem's Configure functions take it.
  int InterleaveFlag() const { return longInterleave ? 1 : 0; }
  // Characters per second: 5, 10, 20.
  int CharactersPerSecond() const { return bandwidth / 100; }

  friend bool operator==(const ModemMode&, const ModemMode&) = default;
};
