// The sound-device layer: one capture and one playback device with the
// buffer-and-notice behaviour the engine relies on.
//
// Properties every implementation keeps:
//   - buffers handed to a device (Add) come back in the order they were
//     given, each through exactly one notice: CaptureData for a capture
//     buffer (with `recorded` set to the bytes filled), PlaybackDone for a
//     playback buffer once its last sample has been played;
//   - after Reset every buffer still held comes back the same way (capture
//     buffers with the bytes recorded so far, playback buffers unplayed);
//   - Close posts one closed notice, after every buffer notice of that device;
//   - notices are posted to the NoticeQueue given at Open and handled on the
//     station's thread, one at a time. A device may post from a thread of its
//     own; the queue is the only thing shared with it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

// Linear PCM, unsigned 8 bit (128 is silence), mono, 8000 samples per second:
// the only format the station uses in either direction.
struct AudioFormat {
  int sampleRate = 8000;
  int channels = 1;
  int bitsPerSample = 8;
};

// The 16-bit channel volume for a level: level x 256 for levels 0 to 255
// (128 gives 32768, 255 gives 65280); 65535 for every level of 256 and above
// and for every negative level. Large levels never wrap round to a low volume.
constexpr std::uint16_t PlaybackVolume(int level) {
  if (level < 0 || level > 255) return 65535;
  return static_cast<std::uint16_t>(level * 256);
}

// One buffer handed to a device: allocated when queued, freed when released.
struct AudioBuffer {
  std::vector<uint8_t> data;  // the sample bytes; data.size() == length
  int length = 0;             // bytes in data (capture 128, playback one symbol)
  int recorded = 0;           // bytes actually filled by a capture device
  int user = 0;
  int flags = 0;              // kPrepared while prepared for a device
  int loops = 0;
  static constexpr int kPrepared = 1;
};

// The four device notices, numbered as the wave-audio messages they stand for.
enum class SoundNotice : int {
  PlaybackClosed = 956,
  PlaybackDone = 957,
  CaptureClosed = 959,
  CaptureData = 960,
};

struct SoundMessage {
  SoundNotice notice;
  AudioBuffer* buffer;  // CaptureData and PlaybackDone; null for the closed notices
};

// Notices from the devices to the station's thread. Post may be called from
// any thread; Take and Fd belong to the station's thread.
class NoticeQueue {
 public:
  NoticeQueue();
  ~NoticeQueue();
  NoticeQueue(const NoticeQueue&) = delete;
  NoticeQueue& operator=(const NoticeQueue&) = delete;

  void Post(SoundNotice notice, AudioBuffer* buffer);
  // The oldest notice, or false when there is none.
  bool Take(SoundMessage& message);
  // Waits up to timeoutMs (negative: for ever) for a notice; true when one is pending.
  bool Wait(int timeoutMs);
  bool Empty() const;
  std::size_t Size() const;
  // Readable while notices are pending (for poll or a socket notifier).
  int Fd() const { return eventFd_; }

 private:
  mutable std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<SoundMessage> messages_;
  int eventFd_ = -1;
};

enum class SoundDirection { Capture, Playback };

// One direction of a sound card, as the engine drives it.
class SoundDevice {
 public:
  virtual ~SoundDevice() = default;
  virtual SoundDirection Direction() const = 0;
  // Number of devices of this direction the system has; 0 means none at all.
  virtual int DeviceCount() = 0;
  // Opens the device with the format; notices go to `notices` until the
  // closed notice. False when it cannot be opened.
  virtual bool Open(const AudioFormat& format, NoticeQueue& notices) = 0;
  virtual bool Prepare(AudioBuffer& buffer) = 0;
  // Hands a prepared buffer to the device: to be filled (capture) or played
  // (playback, "write").
  virtual bool Add(AudioBuffer& buffer) = 0;
  // Starts recording (capture); playback starts with the first buffer.
  virtual bool Start() = 0;
  // Gives every held buffer back through its notice.
  virtual void Reset() = 0;
  // Only for a buffer that has come back (or was never added).
  virtual bool Unprepare(AudioBuffer& buffer) = 0;
  // Closes the device; the closed notice follows the last buffer notice.
  virtual void Close() = 0;
  // Playback gain per channel, 0 .. 65535 (65535 is unity); the mono stream
  // uses the left value. Reset to 65535 at every Open.
  virtual void SetVolume(uint16_t left, uint16_t right) = 0;
  // For the operator's messages: the device as it was chosen (a sound
  // card's name, the default device, a file), and why the last Open or
  // Start failed; empty when not known.
  virtual std::string Name() const { return {}; }
  virtual std::string LastError() const { return {}; }
  // When the device was chosen by a name the system does not have: the
  // message for the operator, naming it and the devices that exist;
  // otherwise empty.
  virtual std::string Missing() { return {}; }
};

// The station's pair of devices: never open together (the engine's rule).
struct SoundDevices {
  SoundDevice& capture;
  SoundDevice& playback;
};

// Applies a playback gain of volume / 65535 around the silence value 128:
// the integer part (toward zero) of 128 + (b - 128) * volume / 65535.
uint8_t ApplyVolume(uint8_t sample, uint16_t volume);
