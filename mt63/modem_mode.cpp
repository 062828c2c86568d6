/*
 * Converts an MT63 mode between its value, a menu index with an interleave flag, and a typed name.
 * Parse narrows a view of the caller's text from both ends, copying nothing, until just the
 * bandwidth spelling is left to look up. Name writes a spelling that Parse reads back to the same
 * mode.
 */
#include "mt63/modem_mode.h"

#include "mt63/tables.h"

namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Folds the case of text alone, so prefix has to be given in capitals.
bool StartsWithUpper(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (Upper(text[i]) != prefix[i]) return false;
  return true;
}

}  // namespace

const std::array<ModemMode, 6>& ModemMode::All() {
  static const std::array<ModemMode, 6> modes{{{500, false}, {500, true}, {1000, false}, {1000, true}, {2000, false},
                                               {2000, true}}};
  return modes;
}

ModemMode ModemMode::FromIndex(int modeIndex, int longInterleave) {
  const int bandwidth = modeIndex == 0 ? 500 : modeIndex == 2 ? 2000 : 1000;
  return {bandwidth, longInterleave != 0};
}

std::optional<ModemMode> ModemMode::Parse(std::string_view text) {
  if (StartsWithUpper(text, "MT63")) {
    text.remove_prefix(4);
    if (!text.empty() && (text[0] == '-' || text[0] == ' ' || text[0] == '_')) text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // The interleave letter comes off the end first: "mt63-2ks" is by now "2ks", and "2k" then
  // matches "2K" for 2000 Hz, short.
  const char last = Upper(text.back());
  if (last != 'S' && last != 'L') return std::nullopt;
  text.remove_suffix(1);
  static const struct {
    const char* spelling;
    int bandwidth;
  } kBandwidths[] = {{"500", 500}, {"1000", 1000}, {"2000", 2000}, {"0.5K", 500}, {"1K", 1000}, {"2K", 2000}};
  for (const auto& b : kBandwidths) {
    const std::string_view spelling = b.spelling;
    // Equal sizes turn the prefix test into a whole match, so "10000L" is refused.
    if (text.size() == spelling.size() && StartsWithUpper(text, spelling)) return ModemMode{b.bandwidth, last == 'L'};
  }
  return std::nullopt;
}

const char* ModemMode::Names() { return "500S, 500L, 1000S, 1000L, 2000S or 2000L"; }

std::string ModemMode::Name() const { return std::to_string(bandwidth) + (longInterleave ? "L" : "S"); }

int ModemMode::Index() const { return bandwidth == 500 ? 0 : bandwidth == 2000 ? 2 : 1; }

int ModemMode::InterleaveDepth() const { return ::InterleaveDepth(InterleaveFlag()); }
