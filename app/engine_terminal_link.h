// The terminal's view of the sound engine: the terminal asks through its own
// EngineLink interface, and the engine answers; neither layer knows the other.
#pragma once

#include <functional>

#include "station/sound/engine.h"
#include "terminal/engine_link.h"

class EngineTerminalLink final : public EngineLink {
 public:
  explicit EngineTerminalLink(SoundEngine& engine) : engine_(engine) {}

  bool RxOn() const override { return engine_.RxOn(); }
  bool TxOn() const override { return engine_.TxOn(); }
  bool TxRequested() const override { return engine_.TxRequested(); }
  bool EndRequested() const override { return engine_.EndRequested(); }
  double BestSnr() const override { return engine_.BestSnr(); }
  void SetTxRequested(bool on) override { engine_.SetTxRequested(on); }
  void SetSwitchPending(bool on) override { engine_.SetSwitchPending(on); }
  void SetEndRequested(bool on) override { engine_.SetEndRequested(on); }
  void StopRx() override { engine_.StopRx(); }
  void StartTx() override { engine_.StartTx(); }
  void SetOutputVolume(int level) override { engine_.SetOutputVolume(level); }
  void KeyCwIdentification(const std::string& text) override { engine_.KeyCwIdentification(text); }
  void UpdateStatus() override { engine_.UpdateStatus(); }
  bool MayTransmit() override { return !mayTransmit || mayTransmit(); }

  // The station's rule for MayTransmit; empty: always.
  std::function<bool()> mayTransmit;

 private:
  SoundEngine& engine_;
};
