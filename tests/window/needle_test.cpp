// The needle meter: its setters and their errors, and what it paints.
#include <gtest/gtest.h>

#include <QImage>
#include <climits>
#include <functional>
#include <optional>
#include <string>

#include "app/window/needle_meter.h"
#include "qt_app.h"

namespace {

// One row runs prepare, then act, on a new needle. The numbers are the state expected after act,
// and repaints caused by prepare are not counted.
struct SetterCase {
  const char* what;
  std::function<void(TNeedle&)> prepare;
  std::function<void(TNeedle&)> act;
  int min, max, progress;
  int repaints;                         // repaint requests made by act
  std::optional<std::string> error;     // the message of the error act raises
};

TEST(Needle, SettersClampRepaintAndRefuse) {
  const auto none = [](TNeedle&) {};
  // Repainting depends on the whole percent shown. With a maximum of 250, progress 93 is 37.2 %
  // and 94 is 37.6 %; both show 37, so the new value is stored without a repaint.
  const SetterCase cases[] = {
      {"progress above the range shows the maximum", none, [](TNeedle& n) { n.SetProgress(150); }, 0, 100, 100, 1, {}},
      {"progress below the range shows the minimum",
       [](TNeedle& n) { n.SetProgress(50); }, [](TNeedle& n) { n.SetProgress(-5); }, 0, 100, 0, 1, {}},
      {"the same progress changes nothing", none, [](TNeedle& n) { n.SetProgress(0); }, 0, 100, 0, 0, {}},
      {"a change within one whole percent is stored without repainting",
       [](TNeedle& n) { n.SetMaxValue(250); n.SetProgress(93); }, [](TNeedle& n) { n.SetProgress(94); }, 0, 250, 94, 0, {}},
      {"AddProgress always repaints", none, [](TNeedle& n) { n.AddProgress(0); }, 0, 100, 0, 1, {}},
      {"AddProgress near the top of the range saturates",
       [](TNeedle& n) { n.SetMaxValue(INT_MAX); n.SetProgress(INT_MAX - 1); },
       [](TNeedle& n) { n.AddProgress(10); }, 0, INT_MAX, INT_MAX, 2, {}},  // 99 % to 100 %, then AddProgress
      {"SetMaxValue(0) is ignored", none, [](TNeedle& n) { n.SetMaxValue(0); }, 0, 100, 0, 0, {}},
      {"SetMaxValue below the minimum is refused", none, [](TNeedle& n) { n.SetMaxValue(-3); }, 0, 100, 0, 0,
       "Value must be between 1 and 2147483647"},
      {"SetMinValue above the maximum is refused",
       [](TNeedle& n) { n.SetMaxValue(40); }, [](TNeedle& n) { n.SetMinValue(50); }, 0, 40, 0, 0,
       "Value must be between -2147483647 and 39"},
      {"lowering the maximum pulls the progress down",
       [](TNeedle& n) { n.SetProgress(80); }, [](TNeedle& n) { n.SetMaxValue(40); }, 0, 40, 40, 1, {}},
      {"raising the minimum pushes the progress up",
       [](TNeedle& n) { n.SetProgress(10); }, [](TNeedle& n) { n.SetMinValue(20); }, 20, 100, 20, 1, {}},
      {"the same minimum changes nothing", none, [](TNeedle& n) { n.SetMinValue(0); }, 0, 100, 0, 0, {}},
      {"a unit always repaints", none, [](TNeedle& n) { n.SetUnit("%"); }, 0, 100, 0, 1, {}},
      {"an unchanged colour does not repaint", none, [](TNeedle& n) { n.SetBackColor(0xFFFFFF); }, 0, 100, 0, 0, {}},
      {"a changed colour repaints", none, [](TNeedle& n) { n.SetForeColor(0x808080); }, 0, 100, 0, 1, {}},
      {"ShowText repaints on a change only", none, [](TNeedle& n) { n.SetShowText(false); n.SetShowText(false); },
       0, 100, 0, 1, {}},
  };
  for (const SetterCase& c : cases) {
    SCOPED_TRACE(c.what);
    TNeedle n;
    c.prepare(n);
    int repaints = 0;
    // The hook is attached only after prepare has run, so the count covers act alone.
    n.repaint = [&] { ++repaints; };
    std::optional<std::string> error;
    try {
      c.act(n);
    } catch (const NeedleRangeError& e) {
      error = e.what();
    }
    // An empty optional means no error is expected, so both a missing error and an unwanted one
    // fail here.
    EXPECT_EQ(error, c.error);
    // The state is checked after a refusal too: a setter that raises the error must leave range
    // and progress as they were.
    EXPECT_EQ(n.MinValue(), c.min);
    EXPECT_EQ(n.MaxValue(), c.max);
    EXPECT_EQ(n.Progress(), c.progress);
    EXPECT_EQ(repaints, c.repaints);
  }
}

TEST(Needle, PercentAndText) {
  TNeedle n;
  EXPECT_EQ(n.GetPercentDone(), 0);
  n.SetProgress(37);
  EXPECT_EQ(n.GetPercentDone(), 37);
  EXPECT_EQ(n.Text(), "37%");
  n.SetMinValue(-100);  // (37 + 100) * 100 / 200 = 68.5
  // The percentage is cut to a whole number and not rounded up, so 68.5 gives 68.
  EXPECT_EQ(n.GetPercentDone(), 68);
  // Minimum and maximum may be equal. The percentage would then divide by 5 - 5 = 0, so this case
  // needs its own answer.
  TNeedle flat;
  flat.SetMaxValue(5);
  flat.SetMinValue(5);
  EXPECT_EQ(flat.GetPercentDone(), 0);  // an empty range rests at the left
  // At 0 % the needle does not lie flat but stands at 0.05 of a half turn, which is 9 degrees.
  EXPECT_NEAR(flat.NeedleAngle(), 0.05 * 3.14159265358979, 1e-9);
}

// Red needle pixels of a painted meter: (leftmost x, topmost y) of the pixels
// clearly red, ignoring the base line.
struct RedExtent {
  // If no red pixel is found these start values remain. The top of INT_MAX then fails a check such
  // as top at most 6, so a missing needle is noticed.
  int left = INT_MAX, right = -1, top = INT_MAX;
};
RedExtent NeedlePixels(NeedleMeter& m) {
  const QImage image = m.grab().toImage().convertToFormat(QImage::Format_RGB32);
  RedExtent e;
  // The lowest three rows are left out because the base line is there. In a 28 pixel high meter
  // rows 0 to 24 are searched.
  for (int y = 0; y < image.height() - 3; ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      // The limits are loose enough to accept needle pixels blended with the background at the
      // edges.
      if (c.red() > 200 && c.green() < 150 && c.blue() < 150) {
        e.left = std::min(e.left, x);
        e.right = std::max(e.right, x);
        e.top = std::min(e.top, y);
      }
    }
  return e;
}

TEST(Needle, PaintsTheNeedleAtItsAngle) {
  NeedleMeter m;
  m.resize(56, 28);
  // The percentage text is switched off so that only the needle is measured.
  m.Needle().SetShowText(false);
  // 50 %: straight up from the middle of the base line, 22 pixels high.
  m.Needle().SetProgress(50);
  RedExtent up = NeedlePixels(m);
  EXPECT_GE(up.left, 26);
  EXPECT_LE(up.right, 29);
  EXPECT_LE(up.top, 6);
  // 0 %: left and slightly up, at most 23 pixels to the left.
  m.Needle().SetProgress(0);
  RedExtent left = NeedlePixels(m);
  // The meter's middle is at x = 28, and 28 - 23 = 5 lies between the limits 3 and 6.
  EXPECT_LE(left.left, 6);
  EXPECT_GE(left.left, 3);
  EXPECT_GE(left.top, 18);
  EXPECT_LE(left.right, 29);
  // 100 %: the mirror image.
  m.Needle().SetProgress(100);
  RedExtent right = NeedlePixels(m);
  // Columns run from 0 to 55, so mirroring takes x to 55 - x: the limit 6 becomes 49 and 29
  // becomes 26.
  EXPECT_GE(right.right, 49);
  EXPECT_GE(right.left, 26);
  EXPECT_GE(right.top, 18);
}

TEST(Needle, DialFaceRimAndButtonFace) {
  NeedleMeter m;
  m.resize(56, 28);
  m.Needle().SetShowText(false);
  // At 100 % the needle points right, away from the pixel at (14, 20) in the left half that is
  // sampled for the face colour.
  m.Needle().SetProgress(100);
  const QImage image = m.grab().toImage().convertToFormat(QImage::Format_RGB32);
  // Corners show the button face, the dial's inside its white face.
  EXPECT_EQ(image.pixelColor(0, 0), m.palette().color(QPalette::Button));
  EXPECT_EQ(image.pixelColor(14, 20), QColor(Qt::white));
  m.Needle().SetBackColor(0x00FF00);
  // The meter is painted again for this, since the image taken earlier keeps the white face.
  EXPECT_EQ(m.grab().toImage().pixelColor(14, 20), QColor(0, 255, 0));
}

}  // namespace
