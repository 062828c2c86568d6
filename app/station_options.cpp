#include "app/station_options.h"

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "station/station_files.h"

namespace {

bool IsFolder(const std::string& path) {
  struct stat info {};
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The desktop entry of user-dirs.dirs: XDG_DESKTOP_DIR="$HOME/Desktop".
std::string ConfiguredDesktop(const std::string& home) {
  const char* configHome = std::getenv("XDG_CONFIG_HOME");
  std::string file = (configHome && *configHome ? std::string(configHome) : home + "/.config") + "/user-dirs.dirs";
  std::ifstream in(file);
  std::string line;
  const std::string key = "XDG_DESKTOP_DIR=";
  while (std::getline(in, line)) {
    std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line.compare(start, key.size(), key) != 0) continue;
    std::string value = line.substr(start + key.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
    if (!value.empty() && value[0] == '/') return value;
  }
  return {};
}

}  // namespace

std::string DefaultSendFileFolder() {
  std::string home = HomeFolder();
  if (home.empty()) home = "/";
  std::string desktop = ConfiguredDesktop(home);
  if (IsFolder(desktop)) return desktop;
  if (IsFolder(home + "/Desktop")) return home + "/Desktop";
  return home;
}

namespace {

void Register(Options& options, StationSettings& s, std::string& driverProgram, bool& loadDriver,
              bool& closeDriver) {
  options.Add("CallSign", OptionType::Text, "QUORVA", &s.callSign);
  options.Add("SendFileFolder", OptionType::Text, DefaultSendFileFolder(), &s.sendFileFolder);
  options.Add("LogProgram", OptionType::Text, "", &s.logProgram);
  options.Add("MixerProgram", OptionType::Text, "pavucontrol", &s.mixerProgram);
  options.Add("PSK31Program", OptionType::Text, "", &s.psk31Program);
  options.Add("Integration", OptionType::Integer, "32", &s.integration);
  options.Add("PTTPort", OptionType::Integer, "0", &s.pttPort);
  options.Add("BeepPTT", OptionType::OnOff, "off", &s.beepPTT);
  options.Add("TORVALProgram", OptionType::Text, "", &driverProgram);
  options.Add("LoadTORVAL", OptionType::OnOff, "off", &loadDriver);
  options.Add("CloseTORVAL", OptionType::OnOff, "off", &closeDriver);
  options.Add("WindowTop", OptionType::Integer, "0", &s.windowTop);
  options.Add("WindowLeft", OptionType::Integer, "0", &s.windowLeft);
  options.Add("WindowWidth", OptionType::Integer, "0", &s.windowWidth);
  options.Add("WindowHeight", OptionType::Integer, "0", &s.windowHeight);
  options.Add("WindowMaximized", OptionType::OnOff, "on", &s.windowMaximized);
  for (int n = 1; n <= 12; ++n) {
    options.Add("Button" + std::to_string(n) + "Label", OptionType::Text, "", &s.ButtonLabel[n]);
    options.Add("Button" + std::to_string(n) + "Text", OptionType::Text, "", &s.ButtonText[n]);
  }
  options.Add("RXFontName", OptionType::Text, "Arial", &s.rxFontName);
  options.Add("RXFontSize", OptionType::Integer, "10", &s.rxFontSize);
  options.Add("TXFontName", OptionType::Text, "Arial", &s.txFontName);
  options.Add("TXFontSize", OptionType::Integer, "10", &s.txFontSize);

  options.Add("CaptureDevice", OptionType::Text, "", &s.captureDevice);
  options.Add("PlaybackDevice", OptionType::Text, "", &s.playbackDevice);
  for (int n = 1; n <= 4; ++n) {
    options.Add("Com" + std::to_string(n) + "Device", OptionType::Text, "/dev/ttyS" + std::to_string(n - 1),
                &s.comDevice[n]);
  }
  options.Add("RigModel", OptionType::Integer, "2", &s.rigModel);
  options.Add("RigPort", OptionType::Text, "127.0.0.1:4532", &s.rigPort);
  options.Add("TxTimeoutSeconds", OptionType::Integer, "600", &s.txTimeoutSeconds);
  options.Add("TxWhenPttFails", OptionType::OnOff, "off", &s.txWhenPttFails);
  options.Add("Demodulator", OptionType::Text, "deep", &s.demodulator);
  options.Add("Synchronizer", OptionType::Text, "holding", &s.synchronizer);

  // What a hand-edited file may give; outside it the default holds.
  options.LimitRange("PTTPort", 0, 5);
  options.LimitRange("TxTimeoutSeconds", 0, 24 * 3600);
  options.LimitLength("CallSign", kMaxCallSignLength);
}

}  // namespace

MT63rxOptions ReceiverOptions(const StationSettings& settings) {
  MT63rxOptions rx;
  if (!ParseRxDemodulator(settings.demodulator.c_str(), rx.demodulator)) rx.demodulator = RxDemodulator::kDeep;
  if (!ParseRxSynchronizer(settings.synchronizer.c_str(), rx.synchronizer))
    rx.synchronizer = RxSynchronizerKind::kHolding;
  return rx;
}

void RegisterStationOptions(Options& options, StationSettings& settings, PTTClass& ptt) {
  Register(options, settings, ptt.driverProgram, ptt.loadDriver, ptt.closeDriver);
}

void RegisterStationOptions(Options& options, StationSettings& settings, PttDriverSettings& driver) {
  Register(options, settings, driver.program, driver.load, driver.close);
}
