// What the terminal needs from the station's sound engine.
//
// The station that composes the terminal links this interface to its engine
// (sound-card switching, transmit and receive drivers, status bar); the
// terminal only reads its flags, sets the few
// that belong to a transmission request, and calls the operations below. All
// calls are made on the main window's thread, from keyboard and menu handlers
// and from inside the engine's own played-buffer notice (NextTxChar), so an
// implementation must accept being called back while it is itself calling
// into the terminal.
#pragma once

#include <string>

class EngineLink {
 public:
  virtual ~EngineLink() = default;

  // --- flags read by the terminal -------------------------------------------
  // The capture device is open and recording.
  virtual bool RxOn() const = 0;
  // The playback device is open and a transmission runs.
  virtual bool TxOn() const = 0;
  // A transmission has been requested or is running; cleared by StopTx.
  virtual bool TxRequested() const = 0;
  // End the transmission once the transmit buffer is empty.
  virtual bool EndRequested() const = 0;
  // Best receive S/N (a power ratio, not dB) since the last flush began.
  virtual double BestSnr() const = 0;

  // --- flags set by the terminal --------------------------------------------
  // Set to true by a transmission request; only the engine clears it.
  virtual void SetTxRequested(bool on) = 0;
  // Set to true together with StopRx: when the capture device reports closed,
  // the engine starts the transmission (StartTx) and clears the flag.
  virtual void SetSwitchPending(bool on) = 0;
  // Set to true by End transmission; the transmit driver clears it when it
  // starts the flush.
  virtual void SetEndRequested(bool on) = 0;

  // Asked before the terminal requests a transmission: false when the
  // station may not transmit now (it has told the operator why). The
  // terminal then drops what was queued instead of sending it later.
  virtual bool MayTransmit() { return true; }

  // --- operations -------------------------------------------------------------
  // Stops reception: resets the capture device, whose buffers drain; the
  // device then closes and the closed notice follows later. Does nothing when
  // not receiving.
  virtual void StopRx() = 0;
  // Opens the playback device, keys PTT and queues the first symbols, which
  // may call NextTxChar at once. Does nothing while transmitting.
  virtual void StartTx() = 0;
  // Playback volume from a level nominally 0 to 255 (the VOL macros). No
  // effect unless transmitting.
  virtual void SetOutputVolume(int level) = 0;
  // Keys text as the Morse identification on its own tone for the rest of
  // the running transmission, from the next symbol on, without disturbing
  // the data. No effect unless transmitting.
  virtual void KeyCwIdentification(const std::string& text) = 0;
  // Refreshes the status bar and the meters (QSO partner, buffer count, ...).
  virtual void UpdateStatus() = 0;
};
