/*
 * Carries the station's settings into the dialog's copies and back, and builds the device lists
 * the dialog can offer. LoadPreferences only reads through the binding; ApplyPreferences writes
 * through it and, between the writes, calls the actions that put the new values to use. The
 * Integration text comes last because it is the one value that can be refused. The list functions
 * touch no settings.
 */
#include "terminal/preferences.h"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <system_error>

#include "base/decimal.h"
#include "terminal/text_file.h"

PreferenceValues LoadPreferences(const PreferenceBinding& s) {
  PreferenceValues v;
  v.callSign = s.callSign;
  v.integrationText = std::to_string(s.integration);
  v.pttPort = s.pttPort;
  v.beepPTT = s.beepPTT;
  v.driverProgram = s.driverProgram;
  v.loadDriver = s.loadDriver;
  v.closeDriver = s.closeDriver;
  v.logProgram = s.logProgram;
  v.mixerProgram = s.mixerProgram;
  v.psk31Program = s.psk31Program;
  v.captureDevice = s.captureDevice;
  v.playbackDevice = s.playbackDevice;
  v.comDevice = s.comDevice;
  v.rigModel = s.rigModel;
  v.rigPort = s.rigPort;
  return v;
}

void ApplyPreferences(const PreferenceValues& v, const PreferenceBinding& s, PreferenceActions& actions) {
  // Runs while the binding still holds the old port and devices, so the line is closed under the
  // settings in force until now.
  actions.ClosePtt();
  s.pttPort = v.pttPort;
  s.comDevice = v.comDevice;
  s.rigModel = v.rigModel;
  s.rigPort = v.rigPort;
  actions.SetPttPort(s.pttPort);
  actions.OpenPtt();

  s.driverProgram = v.driverProgram;
  s.loadDriver = v.loadDriver;
  s.closeDriver = v.closeDriver;

  s.callSign = UpperCase(v.callSign);
  actions.UpdateStatus();

  s.logProgram = v.logProgram;
  s.mixerProgram = v.mixerProgram;
  s.psk31Program = v.psk31Program;

  s.beepPTT = v.beepPTT;
  s.captureDevice = v.captureDevice;
  s.playbackDevice = v.playbackDevice;

  actions.UpdateSendButtons();

  // The comparison is between texts: with 5 stored, "05" counts as a change, so it is parsed to 5
  // and ChangeMode still runs.
  if (v.integrationText != std::to_string(s.integration)) {
    int value = 0;
    if (!ParseWholeInteger(v.integrationText, value)) {
      actions.ShowError(InvalidIntegerMessage(v.integrationText));
      return;
    }
    s.integration = value;
    actions.ChangeMode();
  }
}

bool ParseWholeInteger(const std::string& text, int& value) {
  std::string_view t = text;
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  const DecimalPrefix n = ReadDecimalPrefix(t);
  // The three tests refuse a text without digits such as "-", trailing characters as in "4x", and
  // numbers such as 2147483648, which ClampedInt would otherwise quietly hold at the limit. value
  // is untouched on refusal.
  if (n.digits == 0 || n.end != t.size() || !n.Within(INT_MIN, INT_MAX)) return false;
  value = n.ClampedInt();
  return true;
}

std::string InvalidIntegerMessage(const std::string& text) {
  return "'" + text + "' is not a valid integer value";
}

DeviceChoices MakeDeviceChoices(const std::vector<std::string>& present, const std::string& defaultName,
                                const std::string& saved, int savedMatch) {
  DeviceChoices c;
  c.items.push_back({defaultName.empty() ? "System default" : "System default (" + defaultName + ")", ""});
  for (const std::string& name : present) {
    // The size before the push is the index this entry is about to get, so the first present
    // device is 1.
    if (!saved.empty() && name == saved) c.selected = static_cast<int>(c.items.size());
    c.items.push_back({name, name});
  }
  // Index 0 is the system default, so a selection still at 0 here means that no present device has
  // exactly the saved name.
  if (saved.empty() || c.selected != 0) return c;
  c.selected = static_cast<int>(c.items.size());
  if (savedMatch >= 0 && savedMatch < static_cast<int>(present.size())) {
    // Only the label names the matched device; the stored name stays as saved. With "USB Audio" as
    // the one device present, "USB" saved and savedMatch 0, the label is "USB (USB Audio)" at
    // index 2.
    c.items.push_back({saved + " (" + present[static_cast<std::size_t>(savedMatch)] + ")", saved});
  } else {
    c.savedMissing = true;
    c.items.push_back({saved + " (missing: the system default is used)", saved});
  }
  return c;
}

std::vector<std::string> SerialDeviceCandidates(const std::string& devRoot) {
  namespace fs = std::filesystem;
  std::vector<std::string> out;
  auto collect = [&](const fs::path& folder, const std::string& prefix) {
    std::vector<std::string> group;
    std::error_code ec;
    // With the error code overloads, a missing or unreadable folder ends the loop instead of
    // throwing, and its group stays empty or partial.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (name.rfind(prefix, 0) == 0) group.push_back(it->path().string());
    }
    // Directory order is unspecified, so each group is sorted by itself; the order is textual and
    // puts ttyUSB10 before ttyUSB2.
    std::sort(group.begin(), group.end());
    out.insert(out.end(), group.begin(), group.end());
  };
  collect(fs::path(devRoot) / "serial" / "by-id", "");
  collect(fs::path(devRoot), "ttyUSB");
  return out;
}
