#include "station/sound/engine.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>

#include "dsp/sample_convert.h"
#include "base/char_flags.h"

SoundEngine::SoundEngine(SoundDevices devices, NoticeQueue& notices, MessageBox& messages,
                         PttControl& ptt, MT63rx& receiver, MT63tx& transmitter, EngineWiring wiring)
    : capture(devices.capture),
      playback(devices.playback),
      notices(notices),
      messages(messages),
      ptt(ptt),
      rx(receiver),
      tx(transmitter),
      wiring(std::move(wiring)) {
  captureSamples.Reserve(kCaptureBytes);
}

SoundEngine::~SoundEngine() {
  // The devices give every buffer back before the engine goes away; the
  // notices are not handled any more, only freed.
  if (captureOpen) {
    capture.Reset();
    capture.Close();
  }
  if (playbackOpen) {
    playback.Reset();
    playback.Close();
  }
  SoundMessage m;
  while (notices.Take(m)) delete m.buffer;
  for (AudioBuffer* b : stuckCapture) delete b;
  for (AudioBuffer* b : stuckPlayback) delete b;
}

void SoundEngine::Warn(const char* text) { messages.Show("", text, MessageIcon::Warning); }

// The message, then the device and the reason on a line of their own.
void SoundEngine::WarnDevice(const char* text, const SoundDevice& device) {
  ++deviceFailures;
  std::string detail = device.Name();
  const std::string reason = device.LastError();
  if (!reason.empty()) detail += (detail.empty() ? "" : ": ") + reason;
  if (!detail.empty()) detail[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(detail[0])));
  messages.Show("", detail.empty() ? std::string(text) : text + ("\n" + detail), MessageIcon::Warning);
}

// ------------------------------------------------------------------ reception

void SoundEngine::StartRx() {
  if (rxOn) return;
  if (captureOpen || playbackOpen) {
    // A device of the station is still closing: start once it has closed.
    rxStartWaiting = true;
    return;
  }
  rxStartWaiting = false;
  if (const std::string missing = capture.Missing(); !missing.empty()) {
    ++deviceFailures;
    messages.Show("", missing, MessageIcon::Warning);
    return;
  }
  if (capture.DeviceCount() < 1) {
    WarnDevice("There are no recording devices!", capture);
    return;
  }
  if (!capture.Open(format, notices)) {
    WarnDevice("Can't open audio device", capture);
    return;
  }
  captureOpen = true;
  rxClosing = false;
  for (int i = 0; i < kCaptureBuffers; ++i) QueueCaptureBuffer();
  if (!capture.Start()) {
    WarnDevice("Error starting recording", capture);
    // The device is not left open with its buffers: they come back, and the
    // device closes, so that the station can still transmit or start again.
    rxClosing = true;
    capture.Reset();
    if (captureBuffersOut == 0) capture.Close();
    return;
  }
  rxOn = true;
  rxClosing = false;
  UpdateStatus();
  if (wiring.changeMode) wiring.changeMode();
}

void SoundEngine::QueueCaptureBuffer() {
  auto* record = new AudioBuffer;
  record->data.assign(kCaptureBytes, 128);
  record->length = kCaptureBytes;
  if (!capture.Prepare(*record)) {
    Warn("Error preparing audio buffer");
    delete record;
    return;
  }
  if (!capture.Add(*record)) {
    Warn("Error sending audio buffer to the device");
    capture.Unprepare(*record);
    delete record;
    return;
  }
  ++captureBuffersOut;
}

void SoundEngine::StopRx() {
  rxStartWaiting = false;
  if (!rxOn) return;
  capture.Reset();
  rxClosing = true;
  rxOn = false;
  UpdateStatus();
}

void SoundEngine::OnCaptureData(AudioBuffer* record) {
  if (!rxClosing) QueueCaptureBuffer();
  ProcessCapture(record->data.data(), std::clamp(record->recorded, 0, record->length));
  ReleaseCaptureBuffer(record);
  if (rxClosing && !stuckCapture.empty() && captureBuffersOut == static_cast<int>(stuckCapture.size()))
    RetryStuckBuffers(capture, stuckCapture, captureBuffersOut, "Error unpreparing buffer");
  if (captureBuffersOut == 0) capture.Close();
}

void SoundEngine::ReleaseCaptureBuffer(AudioBuffer* record) {
  if (!capture.Unprepare(*record)) {
    Warn("Error unpreparing buffer");
    stuckCapture.push_back(record);
    return;
  }
  delete record;
  --captureBuffersOut;
}

void SoundEngine::RetryStuckBuffers(SoundDevice& device, std::vector<AudioBuffer*>& stuck, int& out,
                                    const char* message) {
  // Every other buffer is back: one more attempt for those the device
  // refused to let go, so that a passing failure does not keep the device
  // open for good.
  std::vector<AudioBuffer*> still;
  for (AudioBuffer* b : stuck) {
    if (device.Unprepare(*b)) {
      delete b;
      --out;
    } else {
      still.push_back(b);
    }
  }
  if (!still.empty()) Warn(message);
  stuck.swap(still);
}

void SoundEngine::OnCaptureClosed() {
  captureOpen = false;
  rxClosing = false;
  const bool startTx = switchPending || txStartWaiting;
  switchPending = false;
  txStartWaiting = false;
  if (startTx) {
    StartTx();
  }
  RunDeferredStarts();
}

void SoundEngine::OnPlaybackClosed() {
  playbackOpen = false;
  if (txStartWaiting) {
    // A new transmission was asked for while the last one drained: it goes
    // first, and reception follows it.
    switchPending = false;
    txStartWaiting = false;
    StartTx();
  } else if (switchPending) {
    switchPending = false;
    StartRx();
  }
  RunDeferredStarts();
}

void SoundEngine::RunDeferredStarts() {
  if (captureOpen || playbackOpen) return;
  if (txStartWaiting) {
    txStartWaiting = false;
    StartTx();
  } else if (rxStartWaiting) {
    rxStartWaiting = false;
    StartRx();
  }
}

void SoundEngine::Dispatch(const SoundMessage& message) {
  switch (message.notice) {
    case SoundNotice::CaptureData:
      OnCaptureData(message.buffer);
      break;
    case SoundNotice::CaptureClosed:
      OnCaptureClosed();
      break;
    case SoundNotice::PlaybackDone:
      OnPlaybackDone(message.buffer);
      break;
    case SoundNotice::PlaybackClosed:
      OnPlaybackClosed();
      break;
  }
}

int SoundEngine::DispatchPending() {
  // Only the notices pending now. Those their handling causes wait for the
  // next call: a device that plays or fills a buffer the moment it is given
  // one (a file device run fast) answers every buffer at once, and the
  // owner's event loop must still get to its input and its signals.
  const std::size_t due = notices.Size();
  std::size_t handled = 0;
  SoundMessage m;
  while (handled < due && notices.Take(m)) {
    Dispatch(m);
    ++handled;
  }
  // Taking from an empty queue clears its descriptor for poll.
  if (notices.Empty() && notices.Take(m)) {
    Dispatch(m);
    ++handled;
  }
  return static_cast<int>(handled);
}

void SoundEngine::ProcessCapture(const uint8_t* data, int count) {
  if (count < 0) count = 0;
  if (captureSamples.Reserve(count) == 0) {
    for (int i = 0; i < count; ++i) captureSamples.items[i] = CaptureSample(data[i]);
    captureSamples.count = count;
  } else {
    captureSamples.count = 0;
  }
  rx.ProcessAudio(captureSamples);
  const bool taken = wiring.takeCapture && wiring.takeCapture(captureSamples);
  // The receiver's squelch decides what is shown; a character it holds back
  // while locked goes to the window marked noisy, which drops it.
  const bool locked = rx.IsSynchronized() == 1;
  for (int i = 0; i < rx.output.count && !taken; ++i) {
    const auto ch = static_cast<uint8_t>(rx.output.items[i]);
    const bool shown = i < rx.outputShown.count && rx.CharacterShown(i);
    if (!wiring.showChar) continue;
    if (shown)
      wiring.showChar(ch, FlagGood);
    else if (locked)
      wiring.showChar(ch, FlagNoisy);
  }
  UpdateStatus();
}

// ------------------------------------------------------------------ transmission

bool SoundEngine::CheckPlayback() {
  const std::string missing = playback.Missing();
  if (missing.empty()) return true;
  ++deviceFailures;
  messages.Show("", missing, MessageIcon::Warning);
  return false;
}

void SoundEngine::StartTx() {
  if (txOn) return;
  if (captureOpen || playbackOpen) {
    txStartWaiting = true;
    return;
  }
  txStartWaiting = false;
  if (!CheckPlayback()) return;
  if (playback.DeviceCount() < 1) {
    WarnDevice("There are no output devices!", playback);
    return;
  }
  if (!playback.Open(format, notices)) {
    WarnDevice("Can't open audio device", playback);
    return;
  }
  playbackOpen = true;
  ptt.PttOn();
  if (ptt.KeyFailed() && !(wiring.txWhenPttFails && *wiring.txWhenPttFails)) {
    // The transmitter is not keyed (the PTT controller has said why):
    // nothing is played, and reception comes back once the playback device
    // has closed. With TxWhenPttFails on, the transmission goes on (an
    // operator on VOX still gets on the air).
    ptt.PttOff();
    txRequested = false;
    switchPending = true;
    playback.Close();
    UpdateStatus();
    return;
  }
  keyedAtMs = NowMs();
  // The flags are set before the first symbols are made, so that a flush
  // begun by one of them (an end requested on an empty buffer) is not
  // undone afterwards.
  txOn = true;
  txFlushing = false;
  for (int i = 0; i < kStartSymbols && !txFlushing; ++i) FillNextSymbol();
  UpdateStatus();
}

void SoundEngine::KeyCwIdentification(const std::string& text) {
  // The transmitter keeps the text until the next ChangeMode, which the
  // return to reception performs.
  if (txOn) tx.StartIdentification(text.c_str());
}

void SoundEngine::FillNextSymbol() {
  const std::size_t pending = wiring.txBufferLength ? wiring.txBufferLength() : 0;
  if (pending == 0 && endRequested) {
    endRequested = false;
    SendTransmissionEnd(tx, [this](int) {
      QueuePlaybackBuffer();
      return true;
    });
    txFlushing = true;
    bestSnr = 0.0;
    return;
  }
  const uint8_t ch = wiring.nextTxChar ? wiring.nextTxChar() : 0;
  tx.SendCharacter(ch);
  QueuePlaybackBuffer();
  if (wiring.showChar) wiring.showChar(ch, FlagEcho);
}

void SoundEngine::QueuePlaybackBuffer() {
  const int n = std::max(0, static_cast<int>(tx.comb.out.count));
  auto* record = new AudioBuffer;
  record->data.resize(static_cast<std::size_t>(n));
  FloatToU8(tx.comb.out.items, record->data.data(), n);
  record->length = n;
  if (!playback.Prepare(*record)) {
    Warn("Error preparing audio buffer");
    delete record;
    return;
  }
  if (!playback.Add(*record)) {
    Warn("Error sending audio buffer to the device");
    playback.Unprepare(*record);
    delete record;
    return;
  }
  ++playbackBuffersOut;
}

void SoundEngine::OnPlaybackDone(AudioBuffer* record) {
  CheckTxWatchdog();
  if (!txFlushing) {
    FillNextSymbol();
    if (!txFlushing && playbackBuffersOut < 3) FillNextSymbol();
  }
  ReleasePlaybackBuffer(record);
  if (txFlushing && !stuckPlayback.empty() &&
      playbackBuffersOut == static_cast<int>(stuckPlayback.size()))
    RetryStuckBuffers(playback, stuckPlayback, playbackBuffersOut, "Error unpreparing buffer");
  UpdateStatus();
  if (playbackBuffersOut == 0 && playbackOpen) {
    playback.Close();
    switchPending = true;
    StopTx();
  }
}

void SoundEngine::ReleasePlaybackBuffer(AudioBuffer* record) {
  if (!playback.Unprepare(*record)) {
    Warn("Error unpreparing buffer");
    stuckPlayback.push_back(record);
    return;
  }
  delete record;
  --playbackBuffersOut;
}

void SoundEngine::StopTx() {
  if (!txOn) {
    if (txRequested && !playbackOpen) {
      // Stopped before the transmission began (the capture device was still
      // closing): nothing goes on the air, and reception comes back.
      txRequested = false;
      txStartWaiting = false;
      if (switchPending || captureOpen) {
        switchPending = false;
        rxStartWaiting = true;
      }
      UpdateStatus();
    }
    return;
  }
  playback.Reset();
  txFlushing = true;
  txRequested = false;
  txOn = false;
  UpdateStatus();
  ptt.PttOff();
  if (wiring.beepPTT && *wiring.beepPTT && wiring.beep) wiring.beep();
  if (wiring.clearCwId) wiring.clearCwId();
}

void SoundEngine::SetOutputVolume(int level) {
  if (!txOn) return;
  const uint16_t volume = PlaybackVolume(level);
  playback.SetVolume(volume, volume);
}

// ------------------------------------------------------------------ watchdog

int64_t SoundEngine::NowMs() const {
  if (wiring.monotonicMs) return wiring.monotonicMs();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int SoundEngine::TxTimeoutSeconds() const {
  return wiring.txTimeoutSeconds ? std::max(0, *wiring.txTimeoutSeconds) : kDefaultTxTimeoutSeconds;
}

int64_t SoundEngine::TxWatchdogDueInMs() const {
  const int limit = TxTimeoutSeconds();
  if (!txOn || limit == 0) return -1;
  return std::max<int64_t>(0, keyedAtMs + limit * int64_t{1000} - NowMs());
}

void SoundEngine::CheckTxWatchdog() {
  if (TxWatchdogDueInMs() != 0) return;
  const int limit = TxTimeoutSeconds();
  StopTx();
  messages.Show("",
                "Transmit time-out: PTT was keyed for " + std::to_string(limit) +
                    " s (the TxTimeoutSeconds setting); the transmission was stopped and PTT released.",
                MessageIcon::Warning);
}

// ------------------------------------------------------------------ stand-by

void SoundEngine::MenuStandByClick() {
  if (rxOn) StopRx();
  if (txOn) StopTx();
  rxStartWaiting = false;
  ptt.Close();
  standBy = true;
}

void SoundEngine::ResumeFromStandBy() {
  if (!standBy) return;
  standBy = false;
  ptt.Open();
  StartRx();
}

// ------------------------------------------------------------------ status

void SoundEngine::UpdateStatus() {
  StatusInputs in;
  in.rxOn = rxOn;
  in.txOn = txOn;
  in.txFlushing = txFlushing;
  in.endRequested = endRequested;
  in.playbackBuffersOut = playbackBuffersOut;
  in.txBufferLength = wiring.txBufferLength ? wiring.txBufferLength() : 0;
  in.modeIndex = wiring.modeIndex ? *wiring.modeIndex : 1;
  in.longInterleave = wiring.longInterleave ? *wiring.longInterleave : 1;
  const MT63rx* other = wiring.statusReceiver ? wiring.statusReceiver() : nullptr;
  const MT63rx& shown = other != nullptr ? *other : rx;
  in.synchronized = shown.IsSynchronized();
  in.frequencyOffsetHz = in.synchronized == 1 ? shown.FrequencyOffsetHz() : 0.0f;
  in.syncQuality = shown.SyncQuality();
  in.receivedSnr = shown.ReceivedSnr();
  if (wiring.utcNow) in.utc = wiring.utcNow();
  in.otherCall = wiring.otherCall;
  FormatStatus(in, status);
  {
    char hint[80];
    FormatTuningHint(shown, hint, sizeof hint);
    // Copied only when it changed: a steady display obtains no memory.
    if (status.tuning != hint) status.tuning = hint;
  }
  if (wiring.completeStatus) wiring.completeStatus(status);
  // Copied only when it changed: a steady display obtains no memory.
  if (status.pttState != ptt.State()) status.pttState = ptt.State();

  if (in.receivedSnr > bestSnr) bestSnr = in.receivedSnr;
  statusTicks = static_cast<int32_t>(static_cast<uint32_t>(statusTicks) + 1u);
  if (in.syncQuality > 0.2f && statusTicks % 20 == 0 && alarm && wiring.beep) wiring.beep();
  if (wiring.showStatus) wiring.showStatus(status);
}
