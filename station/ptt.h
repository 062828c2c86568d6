// PTT control: keys the transmitter through the RTS and DTR lines of a serial
// port (COM1 to COM4) or through an outside rig-control driver.
#pragma once

#include <array>
#include <string>

#include "station/message_box.h"
#include "station/program_launcher.h"
#include "station/rig_link.h"
#include "station/serial_line.h"

// Where the PTT paths lead: this platform's own settings keys.
struct PttSettings {
  std::array<std::string, 5> comDevice;  // serial device behind COM1..COM4; index 0 unused
  int rigModel = 2;                      // hamlib model of the outside driver (2 = NET rigctl)
  std::string rigPort = "127.0.0.1:4532";
};

class PTTClass {
 public:
  static constexpr int kNone = 0;
  static constexpr int kDriverPort = 5;  // the outside driver

  // settings supplies the serial device behind each COM port and the rig
  // model and address of the outside driver; they are read at each Open.
  // Everything is borrowed and must outlive the controller. Installs the
  // handlers that release PTT on SIGINT, SIGTERM and SIGHUP, on the fatal
  // signals and on std::terminate (PttSignal).
  PTTClass(const PttSettings& settings, SerialLine& serial, RigLink& rig, ProgramLauncher& launcher,
           MessageBox& messages);
  // Releases PTT and closes the port; the driver program is left running.
  ~PTTClass();
  PTTClass(const PTTClass&) = delete;
  PTTClass& operator=(const PTTClass&) = delete;

  int port = kNone;            // 0 none, 1..4 COM1..COM4, 5 the outside driver
  std::string driverProgram;   // command line of the outside driver program
  bool loadDriver = false;     // start the driver program at start-up
  bool closeDriver = false;    // end the driver program at exit

  // Close, then select port n; leaving port 5 ends the link to the driver.
  void SetPort(int n);
  // Prepares the selected path: opens the serial port with both lines low,
  // or connects to the outside driver. A port that cannot be opened is shown
  // to the operator; keying it then has no effect.
  void Open();
  // Releases PTT if keyed, then closes the serial port. The link to the
  // outside driver is kept (SetPort to another port or CloseDriver ends it).
  void Close();
  // Port 5 with loadDriver on: starts driverProgram, without a shell.
  void LaunchDriver();
  // Port 5 with closeDriver on: ends the driver program this controller
  // started (nothing else), and closes the link to it.
  void CloseDriver();
  // Key and release. A key or release that fails (the driver does not
  // answer or refuses, the serial port is not open or refuses its lines) is
  // shown to the operator, once per transmission (from one PttOn to the
  // next), and kept for State().
  void PttOn();
  void PttOff();

  // Our own record: PTT keyed and acknowledged by the path.
  bool IsKeyed() const { return keyed_; }
  // Whether the last PttOn failed to key the transmitter (port 0 never fails).
  bool KeyFailed() const { return keyFailed_; }
  // For the status display: "" when no PTT port is selected, "PTT OK", or
  // "PTT failed: " and the reason of the last failure of the path (cleared
  // by the next success).
  const std::string& State() const { return state_; }

  // Test PTT: keys the transmitter for holdMs (at most kTestHoldLimitMs),
  // reading back where the path can tell (the rig's PTT, the serial
  // lines), then releases it. Returns the report for the operator.
  static constexpr int kTestHoldLimitMs = 2000;
  std::string Test(int holdMs);
  // The process id of the driver program this controller started, or -1.
  int DriverProcess() const { return driverPid_; }

  // For the owner's event loop: call when PttSignal::NoticeFd() is readable.
  // Releases PTT, closes, and ends the process by the noted signal; returns
  // when no signal was pending.
  void ServiceSignal();

 private:
  bool ConnectRig(std::string& error);
  // Notes a failure of the path; shows it unless this transmission has
  // already shown one.
  void Fail(const std::string& reason);
  // The port as the operator chose it: "COM3 (/dev/ttyUSB0)", "the rig at
  // 127.0.0.1:4532".
  std::string PathName() const;

  const PttSettings& settings_;
  SerialLine& serial_;
  RigLink& rig_;
  ProgramLauncher& launcher_;
  MessageBox& messages_;
  bool keyed_ = false;
  bool rigOffOwed_ = false;  // a PTT on went to the driver without a confirmed off
  bool keyFailed_ = false;
  bool failureShown_ = false;  // in this transmission
  std::string failure_;        // the last failure of the path, until a success
  std::string state_;          // what State() says, kept up to date
  void SetFailure(const std::string& reason);  // empty for none
  int driverPid_ = -1;
};
