/*
 * Runs one PTT test as open, key, hold and release. The controller in ptt_ exists only while a
 * test runs, which is what Running and the guards look at. Start goes as far as keying within the
 * call and leaves the release to a single-shot timer, so the event loop must keep running for the
 * test to end. Failure, release and destruction all close the test path before they open the
 * station's again.
 */
#include "app/window/ptt_tester.h"

#include <algorithm>

std::string PttPathName(const PreferenceValues& v) {
  if (v.pttPort >= 1 && v.pttPort <= 4) {
    const std::string& path = v.comDevice[static_cast<std::size_t>(v.pttPort)];
    return "COM" + std::to_string(v.pttPort) + " (" + (path.empty() ? "no device set" : path) + ")";
  }
  if (v.pttPort == PTTClass::kDriverPort)
    return "the rig at " + v.rigPort + " (hamlib model " + std::to_string(v.rigModel) + ")";
  return "no PTT port";
}

PttTester::PttTester(Station station, Parts parts, QObject* parent)
    : QObject(parent), station_(std::move(station)), parts_(std::move(parts)) {
  hold_.setSingleShot(true);
  connect(&hold_, &QTimer::timeout, this, &PttTester::Release);
}

PttTester::~PttTester() {
  // Never leave the transmitter keyed.
  if (ptt_) {
    hold_.stop();
    ptt_->PttOff();
    ptt_->Close();
    ptt_.reset();
    if (station_.openPtt) station_.openPtt();
  }
}

void PttTester::Start(const PreferenceValues& v, std::function<void(const std::string&, bool)> report,
                      int holdMs) {
  // This return is silent: the second caller's report is never called.
  if (ptt_) return;
  if (v.pttPort == PTTClass::kNone || v.pttPort < 0 || v.pttPort > PTTClass::kDriverPort) {
    report("No PTT port is chosen: the PTT Port page is set to None.", true);
    return;
  }
  if (station_.transmitting && station_.transmitting()) {
    report("Not while transmitting: PTT is in use.", true);
    return;
  }
  report_ = std::move(report);
  settings_.comDevice = v.comDevice;
  settings_.rigModel = v.rigModel;
  settings_.rigPort = v.rigPort;
  // Must be empty before Open, because a message found afterwards counts as a failure of this
  // test.
  messages_.shown.clear();
  serial_ = parts_.serial ? parts_.serial() : std::make_unique<PosixSerialLine>();
  rig_ = parts_.rig ? parts_.rig() : std::make_unique<HamlibRigLink>();
  const std::string path = PttPathName(v);

  if (station_.closePtt) station_.closePtt();
  ptt_ = std::make_unique<PTTClass>(settings_, *serial_, *rig_, launcher_, messages_);
  ptt_->SetPort(v.pttPort);

  auto fail = [&](const std::string& why) {
    text_ = why;
    ptt_->Close();
    ptt_.reset();
    if (station_.openPtt) station_.openPtt();
    report_(text_, true);
  };
  if (v.pttPort == PTTClass::kDriverPort) {
    // The controller does not report a driver it cannot reach; ask first.
    std::string error;
    if (!rig_->Connect(v.rigModel, v.rigPort, error)) return fail("Cannot reach " + path + ": " + error);
  }
  ptt_->Open();
  // A message recorded while opening is the only sign of failure read here. The first one becomes
  // the report, its line breaks turned into spaces.
  if (!messages_.shown.empty()) {
    std::string why = messages_.shown.front().text;
    std::replace(why.begin(), why.end(), '\n', ' ');
    return fail(why);
  }
  text_ = "Opened " + path + ".";
  report_(text_, false);

  ptt_->PttOn();
  if (!ptt_->IsKeyed()) return fail(text_ + " Keying failed: the path did not accept PTT on.");
  text_ += " PTT keyed...";
  report_(text_, false);
  // 5000 ms is cut to 2000, and a negative time becomes 0, which releases as soon as the event
  // loop runs.
  hold_.start(std::clamp(holdMs, 0, kMaxHoldMs));
}

void PttTester::Release() {
  if (!ptt_) return;
  ptt_->PttOff();
  ptt_->Close();
  // The controller was built on the rig and serial objects, so it goes before them.
  ptt_.reset();
  rig_.reset();
  serial_.reset();
  if (station_.openPtt) station_.openPtt();
  text_ += " released.";
  report_(text_, true);
}
