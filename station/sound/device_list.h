// The sound devices the station can use, by the names the sound system
// (PortAudio) gives them: what the CaptureDevice and PlaybackDevice settings
// and the --capture-device and --playback-device options take.
#pragma once

#include <string>
#include <vector>

struct SoundDeviceInfo {
  std::string name;
  bool isDefault = false;  // the system's default device of its direction
};

struct SoundDeviceList {
  std::vector<SoundDeviceInfo> capture;
  std::vector<SoundDeviceInfo> playback;
  std::string error;  // why there is no list at all (the sound system did not start), else empty
};

// Asks the sound system for its devices. Opens and closes a session of its
// own, so it takes a moment: call it when a list is shown, never from the
// receive path.
SoundDeviceList ListSoundDevices();

// The device list as `tessaro --list-devices` prints it: one block per
// direction, one name a line, the default marked with "*".
std::string FormatSoundDeviceList(const SoundDeviceList& list);

// Finds a device the way the sound devices do: a name listed exactly, or
// else the first listed name that contains it; empty asks for the default.
// Returns the index in devices, or -1.
int MatchSoundDevice(const std::vector<SoundDeviceInfo>& devices, const std::string& name);

// When `name` (a setting or option; empty means the default) matches no
// device of `devices`, the message for the operator naming the device and
// the ones that exist; otherwise empty. `what` is "capture" or "playback".
std::string MissingDeviceMessage(const std::vector<SoundDeviceInfo>& devices, const std::string& name,
                                 const char* what);
