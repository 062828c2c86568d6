#include "station/mode.h"

#include <utility>

#include "mt63/modem_mode.h"

ModeSelection::ModeSelection(MT63rx& rx, MT63tx& tx, SpectrumSink sink)
    : spectrumSink(std::move(sink)), rx_(rx), tx_(tx) {}

int ModeSelection::Bandwidth(int modeIndex) { return ModemMode::FromIndex(modeIndex, 1).bandwidth; }

int ModeSelection::ReceiverIntegration(int setting) {
  return setting >= kMinIntegration && setting <= kMaxIntegration ? setting : kDefaultIntegration;
}

void ModeSelection::ChangeMode() {
  const int bandwidth = Bandwidth(modeIndex);
  const int interleave = longInterleave ? 1 : 0;
  // The results are not acted on: a modem object that cannot get its storage
  // is released and stays silent until the next ChangeMode.
  rx_.SetOptions(rxOptions);
  const int integration = ReceiverIntegration(integrationSetting != nullptr ? *integrationSetting : kDefaultIntegration);
  rx_.Configure(bandwidth, interleave, integration, spectrumSink);
  tx_.Configure(bandwidth, interleave, cwIdText.empty() ? nullptr : cwIdText.c_str());
}
