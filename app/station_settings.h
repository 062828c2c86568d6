// The station's preferences: the variables the settings file is bound to.
//
// One instance lives for the whole process. The settings store reads the file
// into these fields once at start and writes them back once at exit; in between
// the program reads and changes the fields directly. The terminal and the PTT
// controller see only their own parts; the PTT controller keeps its three
// driver settings (program, load, close) in its own fields.
#pragma once

#include <string>

#include "mt63/mt63rx.h"
#include "station/ptt.h"
#include "terminal/terminal_settings.h"

struct StationSettings : TerminalSettings, PttSettings {
  std::string sendFileFolder;           // start folder of the send-file dialog
  std::string logProgram;               // command line of the logging program
  std::string mixerProgram;             // command line of the sound mixer
  std::string psk31Program;             // command line of the PSK31 program
  int integration = 32;                 // the receiver's integration in symbols (4 .. 64, else 32)
  int pttPort = 0;                      // 0 none, 1..4 COM1..COM4, 5 outside driver
  bool beepPTT = false;                 // beep when PTT is released
  int windowTop = 0;
  int windowLeft = 0;
  int windowWidth = 0;
  int windowHeight = 0;
  bool windowMaximized = true;

  // This platform's own keys.
  std::string captureDevice;            // sound device by name; empty = system default
  std::string playbackDevice;
  int txTimeoutSeconds = 600;           // the transmit watchdog: longest keying; 0 = no limit
  bool txWhenPttFails = false;          // transmit although keying PTT failed (VOX)
  // The receiver: "deep" or "classic" demodulator, "holding" or "classic"
  // synchronizer (anything else: the first).
  std::string demodulator = "deep";
  std::string synchronizer = "holding";
};

// The receiver options the settings choose.
MT63rxOptions ReceiverOptions(const StationSettings& settings);
