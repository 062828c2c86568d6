// Test signals for the receiver: transmissions from the transmitter, a simple
// channel (frequency shift, white noise at an S/N in 3000 Hz) and a receiving
// loop that records what the station would show.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "mt63/mt63rx.h"
#include "mt63/mt63tx.h"

namespace rxtest {

// The audio of one transmission of `text`, ended as the station ends one:
// interleaveDepth idle symbols, a jam symbol and the window tail.
std::vector<float> Transmission(int bandwidth, int longInterleave, const std::string& text, uint64_t seed);

// Mean power of x.
double Power(const std::vector<float>& x);

// Shifts every frequency of the real signal by hz (analytic-signal shift
// through a Hilbert filter).
std::vector<float> Shift(const std::vector<float>& x, double hz);

// Adds white Gaussian noise at snrDb, signal power `signalPower` over the
// noise power in 3000 Hz of the 8000 Hz audio.
void AddNoise(std::vector<float>& x, double signalPower, double snrDb, uint64_t seed);

struct Reception {
  std::string shown;      // characters the squelch passed, in order
  std::string all;        // every decoded character
  int firstLockSample = -1;  // audio sample at which the receiver first locked
  int lastLockSample = -1;   // audio sample at which it last was locked
  std::vector<float> offsetHzWhenLocked;
};

// Hands count samples to rx as one captured block (in is the block's buffer).
void FeedBlock(MT63rx& rx, float_buff& in, const float* samples, int count);

// Appends to shown the characters of rx's last output that the squelch passed.
void AppendShown(const MT63rx& rx, std::string& shown);

// Runs the audio through rx in blocks of `block` samples (the station's 128).
Reception Receive(MT63rx& rx, const std::vector<float>& audio, int block = 128);

// Random printable text (letters, digits, space, some punctuation).
std::string RandomText(int length, uint64_t seed);

// A seeded weak transmission: 0.5 s of silence, a random preamble of 32
// characters, `text`, the end marker and 16 s of silence (the receiver, N =
// 32, empties), all under white noise at snrDb.
std::vector<float> SeededAudio(int bandwidth, int longInterleave, const std::string& text, double snrDb,
                               uint64_t seed);

// Errors of `text` inside `shown`: the edit distance of the text to its best
// match anywhere in what was shown, so that junk before and after it (a
// missed preamble, the end marker) costs nothing.
int ErrorsWithin(const std::string& text, const std::string& shown);

// The text as the receive window shows it: printable characters and line ends.
std::string Printable(const std::string& s);

// The audio through rx (Receive): the errors of `text` within what was shown
// (ErrorsWithin, Printable), over the text's length.
double ShownCer(MT63rx& rx, const std::vector<float>& audio, const std::string& text);

// One seeded weak transmission (SeededAudio of 200 random characters).
struct SeededCase {
  int bandwidth;
  int longInterleave;
  double snrDb;
  uint64_t seed;
  std::string Name() const;  // "1000L seed 132"
};

// ShownCer of the case with a receiver option off ([0]) and on ([1]), at
// integration N: set(options, on) sets it; after(rx, on), when given, looks
// at each receiver once it has heard the whole transmission.
std::array<double, 2> ShownCerOffAndOn(const SeededCase& c, int integration,
                                       const std::function<void(MT63rxOptions&, bool)>& set,
                                       const std::function<void(MT63rx&, bool)>& after = {});

// A fixed transmission through a seeded Watterson channel (profile "good",
// "moderate", "poor" or "flutter"): 300 random characters `text` after a
// preamble of 40 and before the end marker, 0.5 s of noise before and 8 s
// after.
struct FadedRun {
  std::string text;
  std::vector<float> audio;
};
FadedRun Faded(int bandwidth, int longInterleave, const char* profile, double snrDb, uint64_t seed);

}  // namespace rxtest
