// The sound-card engine: half-duplex switching between capture and
// playback, the receive path driver and the transmit path driver.
//
// Everything runs on the station's thread: the owner hands every notice of
// the NoticeQueue to Dispatch, one at a time, and calls the operations from
// its command handlers. The engine never opens one device while the other is
// still open (the closed notice has not been handled), and never opens a
// device again before its own closed notice: such a start waits and happens
// when that notice arrives.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dsp/buffers.h"
#include "mt63/mt63rx.h"
#include "mt63/mt63tx.h"
#include "station/message_box.h"
#include "station/sound/sound_device.h"
#include "station/sound/status.h"

// Keys the transmitter (the PTT controller) and opens or closes its path.
class PttControl {
 public:
  virtual ~PttControl() = default;
  virtual void PttOn() = 0;
  virtual void PttOff() = 0;
  virtual void Open() = 0;
  virtual void Close() = 0;
  // Whether the last PttOn failed to key the transmitter.
  virtual bool KeyFailed() const { return false; }
  // The path's state for the status display ("" for none, "PTT OK",
  // "PTT failed: reason").
  virtual const std::string& State() const {
    static const std::string none;
    return none;
  }
  // Test PTT: keys for holdMs at most, releases, and reports.
  virtual std::string Test(int holdMs) {
    (void)holdMs;
    return "PTT test: this station's PTT cannot be tested.";
  }
};

// The station pieces the engine calls; each may be left empty.
struct EngineWiring {
  std::function<void()> changeMode;                   // ChangeMode: presets receiver and transmitter
  std::function<void()> clearCwId;                    // cwIdText := empty
  std::function<void(uint8_t, int32_t)> showChar;     // the receive window's ShowChar
  std::function<uint8_t()> nextTxChar;                // the transmit buffer's NextTxChar
  std::function<std::size_t()> txBufferLength;        // characters in txBuffer
  const std::string* otherCall = nullptr;             // the QSO partner's callsign
  const int* modeIndex = nullptr;                     // 0, 1, 2
  const int* longInterleave = nullptr;                // 0, 1
  const bool* beepPTT = nullptr;                      // the BeepPTT setting
  std::function<void()> beep;                         // the system's default beep
  std::function<CalendarTime()> utcNow;               // for the time panel
  std::function<void(const StationStatus&)> showStatus;  // after every UpdateStatus
  // Called with every captured block after the receiver has run; true when
  // the caller has shown this block's text itself (automatic mode detection
  // shows the text of its own receivers), so the receiver's is not shown.
  std::function<bool(const float_buff&)> takeCapture;
  // The receiver whose figures the status shows; empty or null: the engine's.
  std::function<const MT63rx*()> statusReceiver;
  // Fills the status fields the engine does not know (automatic reception,
  // the hint of another mode, the S/N in 3000 Hz) at every refresh.
  std::function<void(StationStatus&)> completeStatus;
  std::function<int64_t()> monotonicMs;               // a steady clock in ms (empty: the system's)
  const int* txTimeoutSeconds = nullptr;              // the TxTimeoutSeconds setting (null: 600; 0: off)
  const bool* txWhenPttFails = nullptr;               // the TxWhenPttFails setting (null: off)
};

class SoundEngine {
 public:
  static constexpr int kCaptureBuffers = 10;
  static constexpr int kCaptureBytes = 128;
  static constexpr int kStartSymbols = 4;

  // All borrowed; they must outlive the engine.
  SoundEngine(SoundDevices devices, NoticeQueue& notices, MessageBox& messages, PttControl& ptt,
              MT63rx& receiver, MT63tx& transmitter, EngineWiring wiring);
  ~SoundEngine();
  SoundEngine(const SoundEngine&) = delete;
  SoundEngine& operator=(const SoundEngine&) = delete;

  // ---- what the terminal reads and requests ----
  bool RxOn() const { return rxOn; }
  bool TxOn() const { return txOn; }
  bool TxRequested() const { return txRequested; }
  bool EndRequested() const { return endRequested; }
  // Best receive S/N (a power ratio) since the last flush began.
  double BestSnr() const { return bestSnr; }
  void SetTxRequested(bool on) { txRequested = on; }
  void SetSwitchPending(bool on) { switchPending = on; }
  void SetEndRequested(bool on) { endRequested = on; }
  void StopRx();
  void StartTx();
  // Both channels become PlaybackVolume(level); no effect unless transmitting.
  void SetOutputVolume(int level);
  // Keys text as the Morse identification on its tone for the rest of the
  // running transmission, from the next symbol on; no effect unless
  // transmitting.
  void KeyCwIdentification(const std::string& text);
  void UpdateStatus();

  // ---- reception and the notices ----
  // A capture device chosen by a name the system does not have is reported
  // (with the names it has) and reception stays off.
  void StartRx();
  // At start: reports a playback device chosen by a name the system does
  // not have, rather than at the first transmission. False when it is missing.
  bool CheckPlayback();
  void StopTx();
  // Routes one device notice to its handler.
  void Dispatch(const SoundMessage& message);
  // Handles the notices pending now (not those their handling posts), so
  // that the caller's event loop runs between batches; returns how many.
  int DispatchPending();

  void OnCaptureData(AudioBuffer* record);
  void OnCaptureClosed();
  void OnPlaybackDone(AudioBuffer* record);
  void OnPlaybackClosed();

  // ---- the transmit watchdog ----
  // One transmission may keep PTT keyed for TxTimeoutSeconds (default
  // kDefaultTxTimeoutSeconds, 0 for no limit); then it is stopped as Stop
  // immediately does, PTT is released and the operator is told. Checked at
  // every played buffer; a front end also calls CheckTxWatchdog when
  // TxWatchdogDueInMs has passed, for a device that has stopped playing.
  static constexpr int kDefaultTxTimeoutSeconds = 600;
  void CheckTxWatchdog();
  // Milliseconds until the watchdog is due (0 when overdue), or -1 when PTT
  // is not keyed or there is no limit.
  int64_t TxWatchdogDueInMs() const;

  // ---- stand-by ----
  // File > Stand by: stops both directions and closes the PTT port.
  void MenuStandByClick();
  // The application became active again: leaves stand-by, re-opens the PTT
  // port and starts reception. Nothing happens when not in stand-by.
  void ResumeFromStandBy();
  bool StandBy() const { return standBy; }

  // ---- the drivers (public for tests and benchmarks) ----
  // A captured byte as the receiver sees it: (b - 128) * 2^-15.
  static float CaptureSample(uint8_t b) {
    return static_cast<float>(static_cast<int16_t>(b - 128)) * 0.000030517578125f;
  }
  void ProcessCapture(const uint8_t* data, int count);
  void FillNextSymbol();
  void QueuePlaybackBuffer();

  // Alarm (MenuAlarm): beep every 20th status refresh while the
  // synchronisation quality is above 0.2.
  bool Alarm() const { return alarm; }
  void SetAlarm(bool on) { alarm = on; }

  // Engine state, for the status display, the station core and tests.
  bool RxClosing() const { return rxClosing; }
  int CaptureBuffersOut() const { return captureBuffersOut; }
  bool TxFlushing() const { return txFlushing; }
  int PlaybackBuffersOut() const { return playbackBuffersOut; }
  bool SwitchPending() const { return switchPending; }
  int32_t StatusTicks() const { return statusTicks; }
  // Device failures reported to the operator (a device missing, not
  // opening or not starting).
  int DeviceFailures() const { return deviceFailures; }

  // A device that is open or closing: its closed notice has not been handled.
  bool CaptureOpen() const { return captureOpen; }
  bool PlaybackOpen() const { return playbackOpen; }
  // A transmission runs, or has been asked for and waits for a device to
  // close; false after a transmission that could not start.
  bool TransmissionUnderway() const {
    return txOn || playbackOpen || txStartWaiting || (txRequested && captureOpen);
  }
  const StationStatus& Status() const { return status; }

 private:
  bool alarm = false;
  bool rxOn = false;
  bool rxClosing = false;
  int captureBuffersOut = 0;
  bool txOn = false;
  bool txFlushing = false;
  int playbackBuffersOut = 0;
  bool switchPending = false;
  bool txRequested = false;
  bool endRequested = false;
  double bestSnr = 0.0;
  int32_t statusTicks = 0;
  bool standBy = false;
  // Device failures reported to the operator (a device missing, not
  // opening or not starting).
  int deviceFailures = 0;

  void QueueCaptureBuffer();
  void ReleaseCaptureBuffer(AudioBuffer* record);
  void ReleasePlaybackBuffer(AudioBuffer* record);
  void RetryStuckBuffers(SoundDevice& device, std::vector<AudioBuffer*>& stuck, int& out,
                         const char* message);
  void Warn(const char* text);
  int64_t NowMs() const;
  int TxTimeoutSeconds() const;
  void WarnDevice(const char* text, const SoundDevice& device);
  void RunDeferredStarts();

  SoundDevice& capture;
  SoundDevice& playback;
  NoticeQueue& notices;
  MessageBox& messages;
  PttControl& ptt;
  MT63rx& rx;
  MT63tx& tx;
  EngineWiring wiring;

  AudioFormat format;
  bool captureOpen = false;
  bool playbackOpen = false;
  int64_t keyedAtMs = 0;        // when this transmission keyed PTT
  bool rxStartWaiting = false;  // StartRx asked for while a device was still open
  bool txStartWaiting = false;  // StartTx asked for while a device was still open
  // Buffers whose unprepare failed: still counted, retried once the device
  // has given every other buffer back.
  std::vector<AudioBuffer*> stuckCapture;
  std::vector<AudioBuffer*> stuckPlayback;
  float_buff captureSamples;
  StationStatus status;
};
