/*
 * Takes a snapshot of PortAudio's devices, split by direction, and turns it into text for the
 * operator. The lookup and the missing-device message work on such a snapshot alone, without
 * calling PortAudio, and share one matching rule, so the message stays empty exactly when the
 * lookup finds a device.
 */
#include "station/sound/device_list.h"

#include <portaudio.h>

#include "station/sound/portaudio_device.h"

SoundDeviceList ListSoundDevices() {
  SoundDeviceList list;
  PortAudioSession session;
  if (!session.Ok()) {
    list.error = "the sound system could not be initialised";
    return list;
  }
  // With no default device PortAudio returns paNoDevice (-1), which equals no loop index, so no
  // entry gets marked.
  const PaDeviceIndex defaultIn = Pa_GetDefaultInputDevice();
  const PaDeviceIndex defaultOut = Pa_GetDefaultOutputDevice();
  // A negative count is a PortAudio error code; the loop then doesn't run and both lists stay
  // empty with no error set.
  for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount(); ++i) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
    if (info == nullptr) continue;
    const std::string name = info->name ? info->name : "";
    // A device with channels both ways enters both lists, so a position in either list is not a
    // PortAudio index.
    if (info->maxInputChannels > 0) list.capture.push_back({name, i == defaultIn});
    if (info->maxOutputChannels > 0) list.playback.push_back({name, i == defaultOut});
  }
  return list;
}

std::string FormatSoundDeviceList(const SoundDeviceList& list) {
  if (!list.error.empty()) return "No sound devices: " + list.error + "\n";
  std::string text;
  auto block = [&text](const char* title, const std::vector<SoundDeviceInfo>& devices) {
    text += title;
    if (devices.empty()) text += "  (none)\n";
    for (const SoundDeviceInfo& d : devices) text += (d.isDefault ? "* " : "  ") + d.name + "\n";
  };
  block("Capture devices (receive):\n", list.capture);
  block("Playback devices (transmit):\n", list.playback);
  text += "* the system's default\n";
  if (list.capture.empty() && list.playback.empty())
    text += "No device at all: is a sound server (PulseAudio, PipeWire) running, or an ALSA card present?\n";
  return text;
}

int MatchSoundDevice(const std::vector<SoundDeviceInfo>& devices, const std::string& name) {
  const int count = static_cast<int>(devices.size());
  // Handled first because find("") succeeds at position 0 and would pick the first device, default
  // or not.
  if (name.empty()) {
    for (int i = 0; i < count; ++i)
      if (devices[i].isDefault) return i;
    return -1;
  }
  // A full pass for exact names comes first: with "USB Audio 2" listed before "USB Audio", asking
  // for "USB Audio" gives index 1, not 0.
  for (int i = 0; i < count; ++i)
    if (devices[i].name == name) return i;
  for (int i = 0; i < count; ++i)
    if (devices[i].name.find(name) != std::string::npos) return i;
  return -1;
}

std::string MissingDeviceMessage(const std::vector<SoundDeviceInfo>& devices, const std::string& name,
                                 const char* what) {
  if (MatchSoundDevice(devices, name) >= 0) return {};
  std::string text = name.empty() ? std::string("There is no default ") + what + " device."
                                  : std::string("There is no ") + what + " device \"" + name + "\".";
  if (devices.empty()) return text + " The sound system lists no " + what + " devices at all.";
  text += " The " + std::string(what) + " devices are:";
  for (const SoundDeviceInfo& d : devices) text += "\n  " + d.name + (d.isDefault ? " (default)" : "");
  return text;
}
