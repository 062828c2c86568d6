// The signal-to-noise ratio of an MT63 signal in 3000 Hz of audio bandwidth,
// the figure weak-signal operators compare: signal power over the noise power
// that 3000 Hz of the receiver's audio would hold.
//
// The receiver's own S/N (the decoder's Walsh peak against its noise) tells
// how well characters are decided; it saturates on strong signals and means
// different things in different modes. This meter measures the audio instead.
// Every 32 ms it takes the power spectrum of the last 64 ms (512 samples,
// 15.625 Hz bins, a four-term Blackman-Harris window, half overlapping) and
// adds it to the current slot; a slot of 16 spectra (0.512 s) is kept in a
// ring of 64 (32.8 s) together with the sources (receivers) that were locked
// through all of it. For a source, the spectra of its locked slots are
// averaged; the noise density is the mean of the bins beside the signal on
// both sides, clear of its skirts (or of the side that holds more, when the
// two differ by more than 1.8 dB: an audio filter cuts the other), and the
// signal power is what the bins of the signal's band hold above that
// density.
//
// A lock outlasts the signal it was taken on by about a second (the
// synchronizer's smoothing): when a source loses its lock, its last
// kTrimSlots slots are forgotten. A lock that comes after more than
// kForgetSlots slots without one starts a new average.
#pragma once

#include <cstdint>
#include <vector>

#include "dsp/cmpx.h"
#include "dsp/fft.h"

class SnrMeter {
 public:
  static constexpr int kSources = 8;        // lock bits per slot
  static constexpr int kFftLen = 512;       // samples at 8000 Hz
  static constexpr int kHop = 256;
  static constexpr int kSpectraPerSlot = 16;
  static constexpr int kSlots = 64;
  static constexpr int kTrimSlots = 3;      // forgotten at a loss of lock (1.5 s)
  static constexpr int kForgetSlots = 6;    // unlocked this long: a new average (3 s)
  static constexpr int kMinSlots = 2;       // slots needed for an estimate (1 s)
  static constexpr double kBinHz = 8000.0 / kFftLen;

  SnrMeter() = default;
  SnrMeter(const SnrMeter&) = delete;
  SnrMeter& operator=(const SnrMeter&) = delete;

  // Obtains all storage and forgets everything. Returns 0, or -1 when storage
  // cannot be obtained.
  int Configure();
  // Forgets every spectrum, keeps the storage.
  void Reset();

  // x: n samples at 8000 Hz, any scale. lockMask: bit s set while source s
  // (0 .. kSources - 1) is locked on a signal. Allocates nothing.
  void Feed(const float* x, int n, uint32_t lockMask);

  // S/N in dB in 3000 Hz of the signal of `bandwidth` Hz (500, 1000, 2000)
  // whose lowest carrier lies at 500 + offsetHz Hz, from the slots in which
  // source s was locked; NaN when source s has fewer than kMinSlots such
  // slots (since its latest lock) or the bandwidth is unknown. A signal too
  // weak to measure gives -30 dB or less.
  double SnrDb(int source, int bandwidth, double offsetHz) const;

  // Locked slots that source s contributes now.
  int SlotCount(int source) const;

  // The same estimate from a mean power spectrum of kFftLen / 2 + 1 bins
  // (bin k at k * kBinHz), for measurements; NaN for an unknown bandwidth.
  static double SnrFromSpectrum(const double* spectrum, int bandwidth, double offsetHz);

 private:
  void FinishSpectrum();
  void FinishSlot();

  r2FFT fft_;
  std::vector<float> window_;       // kFftLen
  std::vector<float> input_;        // the last kFftLen samples, a ring
  int inputPos_ = 0;                // next write position in input_
  int sinceSpectrum_ = 0;           // samples since the last spectrum
  int64_t samplesSeen_ = 0;
  std::vector<fcmpx> work_;         // kFftLen
  std::vector<double> slotSum_;     // the slot being filled, kBins
  int slotSpectra_ = 0;
  uint32_t slotLocked_ = 0;         // sources locked through every spectrum of this slot
  std::vector<float> slots_;        // kSlots x kBins, mean spectrum of each slot
  std::vector<uint32_t> slotMask_;  // kSlots
  int slotPos_ = 0;                 // next slot to write
  uint32_t lockedBefore_ = 0;       // lock mask at the last spectrum
  int unlockedSlots_[kSources] = {};
  mutable std::vector<double> mean_;  // kBins, work area of SnrDb
};
