// Test PTT of the devices page: a real rigctld dummy rig reads PTT 1 while
// the test holds it and 0 afterwards; serial paths through a recording line;
// the refusals.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include "app/window/ptt_tester.h"
#include "app/window/setup_dialog.h"
#include "qt_app.h"
#include "tests/station/ptt_fakes.h"
#include "tests/station/rigctld.h"

namespace {

// Both hooks write to one log, so a test can check the order in which the station gives up its PTT
// and takes it back. The hooks capture this record's address, so the tests declare it before the
// tester and it outlives it.
struct StationRecord {
  EventLog log;
  bool transmitting = false;
  PttTester::Station Hooks() {
    return {[this] { return transmitting; }, [this] { log.push_back("station ptt closed"); },
            [this] { log.push_back("station ptt opened"); }};
  }
};

PreferenceValues RigValues(const std::string& address) {
  PreferenceValues v;
  v.pttPort = PTTClass::kDriverPort;
  v.rigModel = 2;
  v.rigPort = address;
  return v;
}

TEST(TestPtt, RealRigReadsKeyedThenReleasedThroughTheDialog) {
  rigtest::Rigctld rig;
  ASSERT_TRUE(rig.listening()) << "rigctld did not start";
  StationRecord station;
  PttTester tester(station.Hooks());
  TFormSetup::Services services;
  // Passes on the values the dialog hands over and its report callback, which the tester may call
  // again after the click has returned.
  services.testPtt = [&](const PreferenceValues& v, std::function<void(const std::string&, bool)> report) {
    tester.Start(v, std::move(report));
  };
  TFormSetup dialog(services);
  PreferenceValues v = RigValues("127.0.0.1:1");  // what was applied before
  dialog.Load(v);
  dialog.PageControlSetup->setCurrentIndex(3);
  // Were the loaded values used instead, the tester would try port 1 and the wait for "keyed"
  // below would fail.
  dialog.EditRigPort->setText(QString::fromStdString(rig.address()));  // on screen, not applied
  dialog.RadioGroupPTT->button(5)->setChecked(true);

  EXPECT_EQ(rigtest::ReadPtt(rig.port()), "0");
  dialog.ButtonTestPtt->click();
  // qWaitFor runs the event loop, which lets the hold go on. The final text also contains "keyed",
  // so the two checks after this wait are what prove that PTT is still held.
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.LabelTestPtt->text().contains("keyed"); }, 5000))
      << dialog.LabelTestPtt->text().toStdString();
  EXPECT_EQ(rigtest::ReadPtt(rig.port()), "1");
  EXPECT_FALSE(dialog.ButtonTestPtt->isEnabled());
  // The button coming back marks the end of the test; only then must the rig read 0.
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.ButtonTestPtt->isEnabled(); }, 5000));
  EXPECT_EQ(rigtest::ReadPtt(rig.port()), "0");
  EXPECT_EQ(dialog.LabelTestPtt->text().toStdString(),
            "Opened the rig at " + rig.address() + " (hamlib model 2). PTT keyed... released.");
  EXPECT_EQ(station.log, (EventLog{"station ptt closed", "station ptt opened"}));
}

TEST(TestPtt, RigThatDoesNotAnswer) {
  const int port = rigtest::FreeLoopbackPort();  // nothing listens there
  StationRecord station;
  PttTester tester(station.Hooks());
  std::string text;
  bool done = false;
  tester.Start(RigValues("127.0.0.1:" + std::to_string(port)), [&](const std::string& t, bool d) {
    text = t;
    done = d;
  });
  // No event loop runs between Start and this check, so the failure must be reported before Start
  // returns.
  EXPECT_TRUE(done);
  EXPECT_FALSE(tester.Running());
  EXPECT_EQ(text.rfind("Cannot reach the rig at 127.0.0.1:" + std::to_string(port) + " (hamlib model 2): ", 0), 0u)
      << text;
  // The station gets its PTT back even when the rig was never reached.
  EXPECT_EQ(station.log, (EventLog{"station ptt closed", "station ptt opened"}));
}

TEST(TestPtt, SerialLinesHighForTheHoldThenLow) {
  StationRecord station;
  EventLog lines;
  // Set by the factory below. The tester's side owns the line, so this pointer is used only while
  // the test runs.
  FakeSerialLine* serial = nullptr;
  PttTester::Parts parts;
  parts.serial = [&] {
    auto line = std::make_unique<FakeSerialLine>(lines);
    line->missing = {"/dev/ttyUSB9"};
    serial = line.get();
    return std::unique_ptr<SerialLine>(std::move(line));
  };
  PttTester tester(station.Hooks(), parts);
  PreferenceValues v;
  // The port number picks the device entry and the name reported: 2 gives comDevice[2] and "COM2".
  v.pttPort = 2;
  v.comDevice[2] = "/dev/ttyUSB0";
  std::vector<std::pair<std::string, bool>> reports;
  auto record = [&](const std::string& t, bool d) { reports.emplace_back(t, d); };
  tester.Start(v, record, 100);
  ASSERT_TRUE(tester.Running());
  ASSERT_NE(serial, nullptr);
  EXPECT_TRUE(serial->high);
  tester.Start(v, record, 100);  // a second start while one runs does nothing
  ASSERT_TRUE(QTest::qWaitFor([&] { return !tester.Running(); }, 5000));
  // The lines go low straight after opening, before they are keyed. A single open also shows that
  // the second Start was ignored.
  const EventLog expected = {"serial open /dev/ttyUSB0", "serial lines low", "serial lines high",
                             "serial lines low",        "serial lines low", "serial close /dev/ttyUSB0"};
  EXPECT_EQ(lines, expected);
  ASSERT_EQ(reports.size(), 3u);
  // Each report repeats the whole text so far, and only the last one carries true.
  EXPECT_EQ(reports[0], std::make_pair(std::string("Opened COM2 (/dev/ttyUSB0)."), false));
  EXPECT_EQ(reports[1].first, "Opened COM2 (/dev/ttyUSB0). PTT keyed...");
  EXPECT_EQ(reports[2], std::make_pair(std::string("Opened COM2 (/dev/ttyUSB0). PTT keyed... released."), true));

  // A device that cannot be opened: the controller's message, nothing keyed.
  reports.clear();
  v.comDevice[2] = "/dev/ttyUSB9";
  tester.Start(v, record);
  // One report, already final, arrives before Start returns.
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_TRUE(reports[0].second);
  EXPECT_NE(reports[0].first.find("/dev/ttyUSB9"), std::string::npos) << reports[0].first;
  EXPECT_NE(reports[0].first.find("No such file or directory"), std::string::npos) << reports[0].first;
  EXPECT_FALSE(tester.Running());
}

TEST(TestPtt, Refusals) {
  StationRecord station;
  PttTester tester(station.Hooks());
  std::string text;
  auto record = [&](const std::string& t, bool) { text = t; };
  PreferenceValues none;
  tester.Start(none, record);
  EXPECT_EQ(text, "No PTT port is chosen: the PTT Port page is set to None.");
  // The hook reads this flag when called, so setting it after the tester was built still counts.
  station.transmitting = true;
  tester.Start(RigValues("127.0.0.1:4532"), record);
  EXPECT_EQ(text, "Not while transmitting: PTT is in use.");
  // Both refusals come before the close hook; closing first would take PTT from a transmission
  // under way.
  EXPECT_TRUE(station.log.empty());  // the station's PTT was not touched
}

}  // namespace
