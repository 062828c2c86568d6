// The receiver's input stage: real audio at 8000 Hz split into complex
// samples at 8000 / decimation Hz, kept in a history with look-back, and
// walked through in sync steps of 50 complex samples.
#pragma once

#include <cmath>
#include <cstdint>

#include "dsp/buffers.h"
#include "dsp/cmpx.h"
#include "dsp/quadrature.h"

struct MT63ModeParams;

class RxInputStage {
 public:
  static constexpr int32_t kWindow = 512;   // sync and data window length
  static constexpr int32_t kStep = 50;      // complex samples between sync windows
  // Samples beyond +-inputLimit (and samples that are not numbers) enter the
  // receiver as silence: no audio comes near that level (the station feeds
  // +-1/2, audio files +-1), and the squares of such values would overflow
  // the spectra and stay in every smoothed measure. Counted since Configure
  // in limitedSamples; a block that holds one is copied to limitedInput.
  float inputLimit = 65536.f;
  int64_t limitedSamples = 0;
  float_buff limitedInput;
  QuadrSplit splitter;       // 8000 Hz real audio -> complex at 8000 / decimation Hz
  DelayLine<fcmpx> history;  // the complex samples with look-back
  int32_t dataLag = 0;       // N * 200: data windows lie this far behind the sync window
  int32_t syncPos = 0;       // start of the next sync window, from the newest block's start
  int32_t lastDataPos = 0;   // start of the previous data window, same scale

  // mode: the bandwidth's parameters; integration: N. Resets the history.
  // Returns 0, or -1 (everything released).
  int Configure(const MT63ModeParams& mode, int integration);
  void Release();
  bool Configured() const { return history.store != nullptr; }

  // Splits one block of audio, limited, into splitter.out. -1 when the
  // limited copy cannot be stored or the splitter cannot take the block (it
  // has then lost its history).
  int Split(const float_buff& input);
  // The most complex samples one Append takes.
  int MaxAppend() const { return history.depth; }
  // Appends complex samples as the newest block; -1 when refused.
  int Append(const fcmpx* samples, int count) {
    const int previous = history.latestCount;
    if (history.AppendSamples(samples, count) < 0) return -1;
    latestStart += previous;
    return 0;
  }
  // Complex samples appended before the newest block since Configure: the
  // stream position of Latest()[0].
  int64_t latestStart = 0;
  // Whether the last data window taken lies wholly in the input (not in the
  // zero history before the first sample).
  bool LastDataWindowInInput() const { return latestStart + lastDataPos >= 0; }
  const fcmpx* Latest() const { return history.Latest(); }
  int LatestCount() const { return history.latestCount; }
  // Whether the next sync window lies wholly inside the samples appended
  // (with at least one sample beyond its end).
  bool SyncWindowReady() const { return syncPos + kWindow < history.latestCount; }
  const fcmpx* SyncWindow() const { return Latest() + syncPos; }
  // The even data window of a symbol timed at symbolTime in step phase
  // symbolPhase (the sync window now being at that phase), dataLag behind the
  // sync window; *timeDist is set to its distance from the previous one,
  // which it becomes.
  const fcmpx* TakeDataWindow(float symbolTime, int symbolPhase, int* timeDist) {
    const int dataPos = static_cast<int>(std::floor(symbolTime)) - symbolPhase * kStep + syncPos - dataLag;
    *timeDist = dataPos - lastDataPos;
    lastDataPos = dataPos;
    return Latest() + dataPos;
  }
  void NextStep() { syncPos += kStep; }
  // After the newest block's steps: positions count from the next block.
  void EndBlock() {
    syncPos -= history.latestCount;
    lastDataPos -= history.latestCount;
  }

 private:
  // Points `block` at the input, or at limitedInput with the samples beyond
  // inputLimit made 0. -1 when that copy cannot be stored.
  int LimitInput(const float_buff& input, const float_buff*& block);
};
