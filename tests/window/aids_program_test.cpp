// The operating aids in the real tessaro program, on an X server of the
// test's own (Xvfb), driven by synthetic mouse clicks and keys, with
// screenshots into the build folder: the send buttons, the define-button
// dialog, the four pages of Preferences and a Who is result.
#include <gtest/gtest.h>

#include <QApplication>

#include <string>
#include <vector>

#include "app/window/main_window.h"
#include "tests/window/program_fixture.h"
#include "tests/window/qt_app.h"

namespace {

constexpr int kWidth = 900;
constexpr int kHeight = 520;

class AidsProgram : public TessaroProgram {
 protected:
  AidsProgram() : TessaroProgram("aids") {}

  // Quiet noise to receive while the test works the window.
  std::string Recording(double seconds) {
    std::vector<float> noise(static_cast<std::size_t>(seconds * 8000));
    uint32_t r = 12345;
    for (float& v : noise) {
      r = r * 1664525u + 1013904223u;
      v = ((r >> 8) / 16777216.0f - 0.5f) * 0.02f;
    }
    return WriteRecording("noise.wav", noise);
  }

  // Where send button n sits in the window: the same design laid out at the
  // same size (the program's window has no frame on a bare X server).
  QPoint ButtonCentre(int n) {
    TFormMain form;
    form.resize(kWidth, kHeight);
    form.show();
    QApplication::processEvents();
    return form.ButtonSend[n]->mapTo(&form, form.ButtonSend[n]->rect().center());
  }
  bool ClickAt(const QPoint& p, int button) {
    return x.Run({"xdotool", "mousemove", "--window", window, std::to_string(p.x()), std::to_string(p.y()), "click",
                  std::to_string(button)});
  }
};

TEST_F(AidsProgram, SendButtonsDefineDialogPreferencesAndWhoIs) {
  if (!PrivateXServer::Available()) GTEST_SKIP() << "Xvfb, xdotool or ImageMagick is missing";
  Settings("CallSign=AB1CD\nWindowMaximized=off\nWindowTop=0\nWindowLeft=0\nWindowWidth=" + std::to_string(kWidth) +
           "\nWindowHeight=" + std::to_string(kHeight) +
           "\nButton1Label=CQ\nButton1Text=CQ CQ DE $QRZ K \nButton2Label=QRZ?\nButton3Label=RRR\n"
           "Button4Label=NAME\nButton5Label=QTH\nButton6Label=RST\nButton7Label=73\nButton7Text=$OTHER DE $QRZ 73 \n"
           "Button8Label=RIG\nButton9Label=ANT\nButton10Label=WX\nButton11Label=BTU\nButton12Label=SK\n");
  ASSERT_NO_FATAL_FAILURE(StartOnX({"--capture-file", Recording(300), "--playback-file", dir + "/tx.wav"}));
  EXPECT_TRUE(Shot(window, "aids-send-buttons.png"));

  // A right click on button 7 opens its definition; Escape cancels it.
  ASSERT_TRUE(ClickAt(ButtonCentre(7), 3));
  const std::string define = x.FindWindow("^Define button n\\.7$", 20);
  ASSERT_FALSE(define.empty()) << Err();
  EXPECT_TRUE(Shot(define, "aids-define-button.png"));
  ASSERT_TRUE(x.Focus(define));
  ASSERT_TRUE(x.Key("Escape"));

  // Preferences (Ctrl+P), every page in turn (Ctrl+Tab).
  ASSERT_TRUE(x.Focus(window));
  ASSERT_TRUE(x.Key("ctrl+p"));
  const std::string prefs = x.FindWindow("^Preferences$", 20);
  ASSERT_FALSE(prefs.empty()) << Err();
  const char* pages[] = {"general", "ptt-port", "tools", "devices"};
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      ASSERT_TRUE(x.Key("ctrl+Tab"));
    }
    // Give the page a moment to paint: wait until a screenshot differs from the last.
    EXPECT_TRUE(Shot(prefs, std::string("aids-preferences-") + pages[i] + ".png")) << pages[i];
  }
  ASSERT_TRUE(x.Key("Escape"));

  // Who is (Ctrl+W) N0CALL: the record from the callbook page shipped with the program.
  ASSERT_TRUE(x.Focus(window));
  ASSERT_TRUE(x.Key("ctrl+w"));
  const std::string ask = x.FindWindow("^Who is$", 20);
  ASSERT_FALSE(ask.empty()) << Err();
  ASSERT_TRUE(x.Focus(ask));
  ASSERT_TRUE(x.Type("n0call"));
  ASSERT_TRUE(x.Key("Return"));
  const std::string result = x.FindWindow("^Who is N0CALL$", 20);
  ASSERT_FALSE(result.empty()) << Err();
  EXPECT_TRUE(Shot(result, "aids-who-is.png"));
  ASSERT_TRUE(x.Focus(result));
  ASSERT_TRUE(x.Key("Return"));

  // A left click on button 1 sends its text: the echo reaches the receive log.
  ASSERT_TRUE(x.Focus(window));
  ASSERT_TRUE(ClickAt(ButtonCentre(1), 1));
  EXPECT_TRUE(LogShows("CQ CQ DE AB1CD K", 60)) << Log();
  EXPECT_TRUE(Shot(window, "aids-sending-button-1.png"));
  StopStation();
}

}  // namespace
