// The waterfall's pixels: grey levels scaled to each column's strongest bin,
// the blue band marks, the one-pixel scroll, and a window that grows.
#include <gtest/gtest.h>

#include <QImage>
#include <vector>

#include "app/window/waterfall_view.h"
#include "qt_app.h"

namespace {

const QColor kBlue(0, 0, 255);
const QColor kWhite(255, 255, 255);
const QColor kBlack(0, 0, 0);

QColor At(const WaterfallView& w, int x, int y) { return w.Picture().pixelColor(x, y); }
QColor Shown(WaterfallView& w, int x, int y) { return w.grab().toImage().pixelColor(x, y); }

TEST(Waterfall, AllZeroColumnIsWhiteApartFromTheMarks) {
  WaterfallView w;
  ASSERT_EQ(w.size(), QSize(137, 169));
  std::vector<float> power(512, 0.0f);
  w.DrawSpectrumColumn(power.data(), 512);
  // The column was drawn at x = 136, then the picture moved one pixel left:
  // both 135 and 136 hold it until the next column.
  for (int x : {135, 136}) {
    for (int y = 0; y < 169; ++y) {
      const bool mark = y == 27 || y == 28 || y == 140 || y == 141;
      EXPECT_EQ(At(w, x, y), mark ? kBlue : kWhite) << "x " << x << " y " << y;
    }
  }
  EXPECT_EQ(At(w, 134, 27), kWhite);  // nothing older yet
  // What the widget paints is the picture.
  EXPECT_EQ(Shown(w, 136, 27), kBlue);
  EXPECT_EQ(Shown(w, 136, 100), kWhite);
}

TEST(Waterfall, OneStrongBinIsBlackEverythingElseWhite) {
  WaterfallView w;
  std::vector<float> power(512, 0.0f);
  // Row r shows entry 60 + r * 392 / 169: entry 60 + 201 is row 87.
  power[60 + 201] = 1e6f;
  w.DrawSpectrumColumn(power.data(), 512);
  int black = 0;
  for (int r = 0; r < 169; ++r) {
    const int index = r * 392 / 169;
    const int y = 168 - r;
    const QColor c = At(w, 136, y);
    if (y == 27 || y == 28 || y == 140 || y == 141) continue;
    if (index == 201) {
      EXPECT_EQ(c, kBlack) << "row " << r;
      ++black;
    } else {
      EXPECT_EQ(c, kWhite) << "row " << r;
    }
  }
  EXPECT_GE(black, 1);
}

TEST(Waterfall, GreyLevelsFollowTheColumnsOwnScale) {
  WaterfallView w;
  std::vector<float> power(512, 0.0f);
  for (int i = 0; i < 512; ++i) power[i] = 1.0f;   // magnitude 1 everywhere ...
  power[60] = 4.0f;                                  // ... 2 in the bottom row
  w.DrawSpectrumColumn(power.data(), 512);
  EXPECT_EQ(At(w, 136, 168), kBlack);                // 2 * 128 = 256, clipped to 255
  EXPECT_EQ(At(w, 136, 100), QColor(127, 127, 127)); // 1 * 128: 255 - 128
}

TEST(Waterfall, ColumnsMoveLeftOnePixelPerColumn) {
  WaterfallView w;
  std::vector<float> strong(512, 0.0f), empty(512, 0.0f);
  strong[60] = 1.0f;  // bottom row black
  w.DrawSpectrumColumn(strong.data(), 512);
  for (int i = 0; i < 5; ++i) w.DrawSpectrumColumn(empty.data(), 512);
  EXPECT_EQ(At(w, 130, 168), kBlack);
  EXPECT_EQ(At(w, 129, 168), kWhite);
  EXPECT_EQ(At(w, 131, 168), kWhite);
  EXPECT_EQ(w.Columns(), 6);
}

TEST(Waterfall, ATallerWindowMovesTheMarksAndKeepsOlderRows) {
  WaterfallView w;
  std::vector<float> power(512, 0.0f);
  w.DrawSpectrumColumn(power.data(), 512);
  w.resize(137, 300);
  w.DrawSpectrumColumn(power.data(), 512);
  ASSERT_EQ(w.Picture().size(), QSize(137, 300));
  // New marks: 300 * 64 / 392 = 48.97 -> 48 and 49; 300 - 48.97 = 251.02 -> 251 and 250.
  for (int y : {48, 49, 250, 251}) EXPECT_EQ(At(w, 136, y), kBlue) << y;
  EXPECT_EQ(At(w, 136, 27), kWhite);
  // The older column kept its rows, one further to the left; the new area is white.
  EXPECT_EQ(At(w, 134, 27), kBlue);
  EXPECT_EQ(At(w, 134, 141), kBlue);
  EXPECT_EQ(At(w, 134, 250), kWhite);
  EXPECT_EQ(At(w, 10, 200), kWhite);
}

TEST(Waterfall, ShortOrOddSpectraDrawNothingWrong) {
  WaterfallView w;
  std::vector<float> few(100, 1.0f);
  w.DrawSpectrumColumn(few.data(), 100);  // nothing to draw
  EXPECT_EQ(w.Columns(), 0);
  std::vector<float> bad(512, std::numeric_limits<float>::quiet_NaN());
  w.DrawSpectrumColumn(bad.data(), 512);  // not numbers: drawn as nothing
  EXPECT_EQ(At(w, 136, 100), kWhite);
}

}  // namespace
