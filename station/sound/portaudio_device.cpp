#include "station/sound/portaudio_device.h"

#include "station/sound/device_list.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <portaudio.h>

#include <cmath>
#include <cstdarg>

namespace {

void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}
void QuietJack(const char*) {}

// The devices of one direction, and their PortAudio indices.
void ListDirection(SoundDirection direction, std::vector<SoundDeviceInfo>& devices,
                   std::vector<PaDeviceIndex>& indices) {
  const bool capture = direction == SoundDirection::Capture;
  const PaDeviceIndex defaultDevice = capture ? Pa_GetDefaultInputDevice() : Pa_GetDefaultOutputDevice();
  for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount(); ++i) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
    if (info == nullptr) continue;
    if ((capture ? info->maxInputChannels : info->maxOutputChannels) < 1) continue;
    devices.push_back({info->name ? info->name : "", i == defaultDevice});
    indices.push_back(i);
  }
}

// A device by name, by the rule of MatchSoundDevice; -1 when there is none
// of that direction.
PaDeviceIndex FindDevice(SoundDirection direction, const std::string& name) {
  std::vector<SoundDeviceInfo> devices;
  std::vector<PaDeviceIndex> indices;
  ListDirection(direction, devices, indices);
  const int found = MatchSoundDevice(devices, name);
  return found < 0 ? paNoDevice : indices[static_cast<std::size_t>(found)];
}

}  // namespace

PortAudioSession::PortAudioSession() {
  snd_lib_error_set_handler(QuietAlsa);
  jack_set_error_function(QuietJack);
  jack_set_info_function(QuietJack);
  ok_ = Pa_Initialize() == paNoError;
}

PortAudioSession::~PortAudioSession() {
  if (ok_) Pa_Terminate();
}

PortAudioDevice::PortAudioDevice(SoundDirection direction, std::string deviceName)
    : BufferedDevice(direction), deviceName_(std::move(deviceName)) {}

PortAudioDevice::~PortAudioDevice() { StopStream(); }

std::string PortAudioDevice::Name() const {
  const char* what = Direction() == SoundDirection::Capture ? "capture" : "playback";
  return deviceName_.empty() ? std::string("the default ") + what + " device"
                             : std::string(what) + " device \"" + deviceName_ + "\"";
}

std::string PortAudioDevice::Missing() {
  // The default device is the sound system's business; its absence is
  // reported when it fails to open.
  if (deviceName_.empty() || !session_.Ok()) return {};
  std::vector<SoundDeviceInfo> devices;
  std::vector<PaDeviceIndex> indices;
  ListDirection(Direction(), devices, indices);
  return MissingDeviceMessage(devices, deviceName_, Direction() == SoundDirection::Capture ? "capture" : "playback");
}

int PortAudioDevice::DeviceCount() {
  if (!session_.Ok()) {
    error_ = "the sound system could not be initialised";
    return 0;
  }
  int n = 0;
  for (int i = 0; i < Pa_GetDeviceCount(); ++i) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
    if (info == nullptr) continue;
    if ((Direction() == SoundDirection::Capture ? info->maxInputChannels : info->maxOutputChannels) > 0)
      ++n;
  }
  if (n == 0) error_ = "the sound system lists none (is a sound server running? see tessaro --list-devices)";
  return n;
}

bool PortAudioDevice::OpenStream(const AudioFormat& format) {
  error_.clear();
  if (!session_.Ok()) {
    error_ = "the sound system could not be initialised";
    return false;
  }
  const PaDeviceIndex device = FindDevice(Direction(), deviceName_);
  if (device == paNoDevice) {
    error_ = deviceName_.empty() ? std::string("the sound system has no default device") : "no such device";
    return false;
  }
  const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
  PaStreamParameters params{};
  params.device = device;
  params.channelCount = format.channels;
  params.sampleFormat = paUInt8;
  const bool capture = Direction() == SoundDirection::Capture;
  params.suggestedLatency = capture ? info->defaultLowInputLatency : info->defaultHighOutputLatency;
  // Capture hands over one 128-byte block per callback where the host allows.
  const unsigned long frames = capture ? 128 : paFramesPerBufferUnspecified;
  const PaError err = Pa_OpenStream(&stream_, capture ? &params : nullptr, capture ? nullptr : &params,
                                    format.sampleRate, frames, paNoFlag,
                                    reinterpret_cast<PaStreamCallback*>(&PortAudioDevice::Callback), this);
  if (err != paNoError) {
    error_ = Pa_GetErrorText(err);
    stream_ = nullptr;
    return false;
  }
  outputLatencySamples_ = 0;
  if (!capture) {
    const PaStreamInfo* streamInfo = Pa_GetStreamInfo(stream_);
    if (streamInfo != nullptr && streamInfo->outputLatency > 0.0 && streamInfo->outputLatency < 5.0) {
      outputLatencySamples_ = static_cast<int64_t>(std::ceil(streamInfo->outputLatency * format.sampleRate));
    }
  }
  // Playback runs from the start, playing silence until buffers arrive, so
  // that the stream's clock is steady when the first symbol goes out.
  if (!capture && Pa_StartStream(stream_) != paNoError) {
    Pa_CloseStream(stream_);
    stream_ = nullptr;
    error_ = "the playback stream could not be started";
    return false;
  }
  return true;
}

bool PortAudioDevice::StartStream() {
  if (stream_ == nullptr) return false;
  if (Direction() == SoundDirection::Playback) return true;
  const PaError err = Pa_StartStream(stream_);
  if (err != paNoError) error_ = Pa_GetErrorText(err);
  return err == paNoError;
}

void PortAudioDevice::StopStream() {
  if (stream_ == nullptr) return;
  Pa_AbortStream(stream_);
  Pa_CloseStream(stream_);
  stream_ = nullptr;
}

int PortAudioDevice::Callback(const void* input, void* output, unsigned long frames, const void* timeInfo,
                              unsigned long, void* self) {
  auto* device = static_cast<PortAudioDevice*>(self);
  const int count = static_cast<int>(frames);
  if (device->Direction() == SoundDirection::Capture) {
    if (input != nullptr) device->Record(static_cast<const uint8_t*>(input), count);
    return paContinue;
  }
  // A buffer is done only when its last sample has left the converter: the
  // samples written now reach it outputBufferDacTime - currentTime later.
  // Some host APIs (ALSA through the pulse plugin among them) leave the
  // timestamps at 0; the stream's reported latency then stands in, so that
  // PTT is still not released while the last symbol is in the device.
  const auto* times = static_cast<const PaStreamCallbackTimeInfo*>(timeInfo);
  int64_t delay = device->outputLatencySamples_;
  if (times != nullptr && times->outputBufferDacTime > times->currentTime) {
    const double seconds = times->outputBufferDacTime - times->currentTime;
    if (seconds < 5.0) delay = static_cast<int64_t>(std::ceil(seconds * 8000.0));
  }
  device->Play(static_cast<uint8_t*>(output), count, delay);
  return paContinue;
}
