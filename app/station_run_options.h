// What the command line decides about the station for one run.
#pragma once

#include <string>

struct StationRunOptions {
  std::string stationDir;      // --station-dir: settings and log folder; empty: found as usual
  std::string captureDevice;   // --capture-device: overrides the CaptureDevice setting for this run
  std::string playbackDevice;  // --playback-device: overrides the PlaybackDevice setting for this run
  std::string captureFile;     // --capture-file: receive from this recording instead of a sound card
  std::string playbackFile;    // --playback-file: transmit into this WAV file instead of a sound card
  bool fastFiles = false;      // --fast: file devices as fast as the station goes
};
