/*
 * Turns characters into audio one symbol at a time, with all signal state kept between calls.
 * Configure must succeed first: it points the object at the mode's tables, obtains storage and
 * sets the starting phases. Each symbol call then advances the carrier phases, and EmitSymbol
 * builds two spectra from them, transforms both and passes them through the overlap window and the
 * combiner. The audio is left in comb.out, which the next call overwrites, so callers must copy it
 * in between.
 */
#include "mt63/mt63tx.h"

#include <cstring>

#include "dsp/alloc.h"
#include "mt63/tables.h"

// The copy comes from DspRealloc, so its owner must release it with DspFree.
char* MT63tx::CopyText(const char* text) {
  const std::size_t length = std::strlen(text);
  void* copy = DspRealloc(nullptr, length + 1);
  if (copy != nullptr) std::memcpy(copy, text, length + 1);
  return static_cast<char*>(copy);
}

void MT63tx::Seed(uint64_t seed) {
  random.Seed(seed);
  // The constant gives the encoder's generator a different starting state; with equal seeds both
  // would produce the same sequence.
  encoder.random.Seed(seed ^ 0x6A09E667F3BCC909ull);
}

int MT63tx::Configure(int bandwidth, int longInterleave, const char* cwIdText) {
  const MT63ModeParams* mode = MT63Mode(bandwidth);
  if (mode == nullptr) return -1;

  firstCarrierBin = mode->firstCarrierBin;
  combShapeI = mode->bandShapeI;
  combShapeQ = mode->bandShapeQ;
  combLen = mode->bandTaps;
  interpolation = mode->rate;
  carrierCount = kCarrierCount;
  fftLen = kFftLen;
  windowShape = SymbolWindow();
  carrierAmplitude = 4.0f / carrierCount;
  interleaveDepth = InterleaveDepth(longInterleave);
  interleavePattern = InterleaveSteps(longInterleave);

  auto fail = [this] {
    Release();
    return -1;
  };
  if (!DspResize(carrierPhase, carrierCount) || !DspResize(symbolAdvance, carrierCount)) return fail();
  if (spectrum.Reserve(2 * fftLen) < 0) return fail();
  spectrum.count = 2 * fftLen;

  if (encoder.Configure(carrierCount, interleaveDepth, interleavePattern, 1) < 0) return fail();
  if (fft.Configure(fftLen) < 0) return fail();
  if (window.Configure(fftLen, kHalfSymbol, windowShape) < 0) return fail();
  if (comb.Configure(combLen, combShapeI, combShapeQ, interpolation) < 0) return fail();

  carrierPhase[0] = 0;
  // Starting phases are triangular numbers modulo 512 (0, 1, 3, 6, 10 ...), which keeps the
  // carriers from peaking together.
  for (int i = 0; i + 1 < carrierCount; ++i) carrierPhase[i + 1] = (carrierPhase[i] + i + 1) & 511;
  int32_t advance = (firstCarrierBin * kSymbolLen) & 511;
  const int32_t step = (kCarrierSpacingBins * kSymbolLen) & 511;
  // The differential reference: with 200-sample symbols and 4-bin spacing the step is 800 & 511 =
  // 288, so from 0 the carriers gain 0, 288, 64 and so on.
  for (int i = 0; i < carrierCount; ++i) {
    symbolAdvance[i] = advance;
    advance = (advance + step) & 511;
  }

  if (cwIdText != nullptr) {
    // The Morse encoder keeps its place and takes up the new text when the
    // current one runs out.
    // A fresh copy first: the text may be the transmitter's own.
    char* copy = CopyText(cwIdText);
    if (copy == nullptr) return fail();
    DspFree(cwText);
    cwText = copy;
  } else {
    morse.Release();
    DspFree(cwText);
    cwText = nullptr;
  }
  // Two carrier spacings below carrier 0, clear of the data.
  cwBin = (firstCarrierBin - 8) & 511;
  cwAmplitude = 4.0f * carrierAmplitude;
  cwPhase = 0;
  cwPhaseStep = (cwBin * kHalfSymbol) & 511;
  return 0;
}

int MT63tx::SendCharacter(uint8_t ch) {
  if (!Configured()) {
    comb.out.count = 0;
    return -1;
  }
  encoder.EncodeCharacter(ch);
  for (int i = 0; i < carrierCount; ++i) {
    // A set bit leaves the carrier on its steady advance; a clear bit adds half a turn, 256 of
    // 512.
    const int32_t turn = encoder.bits[i] ? 0 : 256;
    carrierPhase[i] = (carrierPhase[i] + symbolAdvance[i] + turn) & 511;
  }
  return EmitSymbol();
}

int MT63tx::SendJamSymbol() {
  if (!Configured()) {
    comb.out.count = 0;
    return -1;
  }
  for (int i = 0; i < carrierCount; ++i) {
    const int r = random.Next15();
    // Both turns lie midway between the data turns 0 and 256, so a differential receiver sees
    // neither bit value.
    const int32_t quarter = (r & 0x100) ? 128 : 384;
    carrierPhase[i] = (carrierPhase[i] + symbolAdvance[i] + quarter) & 511;
  }
  return EmitSymbol();
}

int MT63tx::StartIdentification(const char* text) {
  if (!Configured() || text == nullptr || text[0] == '\0') return -1;
  char* copy = CopyText(text);
  if (copy == nullptr) return -1;
  if (morse.SetText(copy) < 0) {
    DspFree(copy);
    return -1;
  }
  // The old text goes only after the encoder has accepted the new one, so both failure returns
  // above leave cwText valid.
  DspFree(cwText);
  cwText = copy;
  return 0;
}

int MT63tx::FlushTail() {
  if (!Configured()) {
    comb.out.count = 0;
    return -1;
  }
  // No new carriers enter here, so this belongs after the last symbol.
  if (window.Flush(2) < 0 || comb.Feed(window.out) < 0) {
    comb.out.count = 0;
    return -1;
  }
  return 0;
}

fcmpx MT63tx::PhaseValue(int32_t phase, float amplitude) const {
  const wide_cmpx w = fft.twiddles[phase & 511];
  return {static_cast<float>(amplitude * w.re), static_cast<float>(-amplitude * w.im)};
}

int MT63tx::EmitSymbol() {
  fcmpx* even = spectrum.items;
  fcmpx* odd = spectrum.items + fftLen;
  // The transforms work in place, so the last symbol's samples are still here, and the loops below
  // fill only some bins.
  std::memset(static_cast<void*>(spectrum.items), 0, static_cast<std::size_t>(2 * fftLen) * sizeof(fcmpx));

  // Values are placed conjugated; a forward transform followed by negating the
  // imaginary parts then gives the unscaled inverse transform.
  int32_t bin = firstCarrierBin;
  // Slots are addressed in bit-reversed order. From first bin 64, the even block takes 64, 72, 80
  // ... and the odd block 68, 76, 84 ...
  for (int i = 0; i < carrierCount; i += 2) {
    even[fft.bitReversed[bin]] = PhaseValue(carrierPhase[i], carrierAmplitude);
    bin = (bin + 2 * kCarrierSpacingBins) & 511;
  }
  bin = (firstCarrierBin + kCarrierSpacingBins) & 511;
  for (int i = 1; i < carrierCount; i += 2) {
    odd[fft.bitReversed[bin]] = PhaseValue(carrierPhase[i], carrierAmplitude);
    bin = (bin + 2 * kCarrierSpacingBins) & 511;
  }

  if (cwText != nullptr) {
    int element = morse.NextElement();
    // A negative element means the text ran out; restarting at once loses no symbol.
    if (element < 0) {
      morse.SetText(cwText);
      element = morse.NextElement();
    }
    if (element == 1) {
      even[fft.bitReversed[cwBin]] = PhaseValue(cwPhase, cwAmplitude);
      cwPhase = (cwPhase + cwPhaseStep) & 511;
      odd[fft.bitReversed[cwBin]] = PhaseValue(cwPhase, cwAmplitude);
      cwPhase = (cwPhase + cwPhaseStep) & 511;
    } else {
      // Key up (or no element at all): the tone's phase runs on unheard, so
      // it stays continuous across the gaps.
      cwPhase = (cwPhase + 2 * cwPhaseStep) & 511;
    }
  }

  fft.Transform(even);
  fft.Transform(odd);
  for (int i = 0; i < 2 * fftLen; ++i) spectrum.items[i].im = -spectrum.items[i].im;

  // The output buffers reach their size with the first symbol; later symbols
  // obtain no storage.
  if (window.Feed(spectrum) < 0 || comb.Feed(window.out) < 0) {
    comb.out.count = 0;
    return -1;
  }
  return 0;
}

// The null pointers make Configured() false, and zero interpolation makes SymbolSamples() 0.
void MT63tx::Release() {
  DspFree(carrierPhase);
  DspFree(symbolAdvance);
  DspFree(cwText);
  carrierPhase = nullptr;
  symbolAdvance = nullptr;
  cwText = nullptr;
  encoder.Release();
  fft.Release();
  window.Release();
  comb.Release();
  spectrum.Release();
  morse.Release();
  interleaveDepth = 0;
  interpolation = 0;
}

// A failed status does not end the sequence by itself; only emit returning false does. Depth 32
// gives 34 pieces.
bool SendTransmissionEnd(MT63tx& tx, const std::function<bool(int status)>& emit) {
  for (int i = 0; i < tx.interleaveDepth; ++i)
    if (!emit(tx.SendCharacter(0))) return false;
  return emit(tx.SendJamSymbol()) && emit(tx.FlushTail());
}

std::vector<float> TransmissionAudio(MT63tx& tx, std::string_view text) {
  std::vector<float> audio;
  // Three characters at depth 32 and interpolation 8 reserve (3 + 34) * 1600 = 59200 samples.
  // Failed symbols add nothing, so the result can be shorter.
  audio.reserve((text.size() + static_cast<std::size_t>(TransmissionEndPieces(tx))) *
                static_cast<std::size_t>(tx.SymbolSamples()));
  auto take = [&](int) {
    audio.insert(audio.end(), tx.comb.out.items, tx.comb.out.items + tx.comb.out.count);
    return true;
  };
  for (unsigned char c : text) take(tx.SendCharacter(c));
  SendTransmissionEnd(tx, take);
  return audio;
}
