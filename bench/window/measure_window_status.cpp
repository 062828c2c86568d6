// Time of the window's share of one captured block: one status refresh
// (texts formatted, panels, needles and label shown) and one waterfall
// column (drawn into the picture, and the widget's repaint), on the offscreen
// platform. Prints the median and the 99th percentile of each, in
// microseconds (target for refresh + column: well below 1 ms).
#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "app/window/main_window.h"
#include "station/sound/status.h"

namespace {

struct Figures {
  double median, p99;
};

Figures Measure(std::vector<double>& us) {
  std::sort(us.begin(), us.end());
  return {us[us.size() / 2], us[us.size() * 99 / 100]};
}

double Since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  TFormMain form;
  form.resize(900, 560);
  form.show();
  QApplication::processEvents();

  const int kBlocks = 20000;
  std::mt19937 random(1);
  std::normal_distribution<float> noise(0.0f, 1.0f);
  std::vector<float> power(512);
  std::string otherCall = "AB1CD";
  StatusInputs in;
  in.rxOn = true;
  in.modeIndex = 2;
  in.longInterleave = 1;
  in.otherCall = &otherCall;
  StationStatus status;
  std::vector<double> refresh, column, paint;
  refresh.reserve(kBlocks);
  column.reserve(kBlocks);
  paint.reserve(kBlocks);
  for (int b = 0; b < kBlocks; ++b) {
    // A receiver locking and drifting: quality, S/N and offset change every block.
    in.synchronized = b > 100;
    in.syncQuality = 0.5f + 0.4f * std::sin(b * 0.01f);
    in.receivedSnr = 20.0 + 10.0 * std::sin(b * 0.003);
    in.frequencyOffsetHz = 3.0f * std::sin(b * 0.002f);
    in.utc = {2026, 12, 22, 9, (b / 3750) % 60, (b / 62) % 60};
    for (int i = 0; i < 512; ++i) {
      const float n = noise(random);
      power[i] = n * n + ((i >= 128 && i <= 380 && i % 4 == 0) ? 30.0f : 0.0f);
    }
    auto t = std::chrono::steady_clock::now();
    FormatStatus(in, status);
    form.ShowStatus(status);
    refresh.push_back(Since(t));
    t = std::chrono::steady_clock::now();
    form.ImageHz->DrawSpectrumColumn(power.data(), 512);
    column.push_back(Since(t));
    t = std::chrono::steady_clock::now();
    QApplication::processEvents();  // the paint events the refresh and the column asked for
    paint.push_back(Since(t));
  }
  const Figures r = Measure(refresh), c = Measure(column), p = Measure(paint);
  std::printf("window share of one captured block, %d blocks, offscreen, 900 x 560 window\n", kBlocks);
  std::printf("%-34s %12s %12s\n", "", "median us", "p99 us");
  std::printf("%-34s %12.1f %12.1f\n", "status refresh (format + show)", r.median, r.p99);
  std::printf("%-34s %12.1f %12.1f\n", "waterfall column (draw)", c.median, c.p99);
  std::printf("%-34s %12.1f %12.1f\n", "refresh + column", r.median + c.median, r.p99 + c.p99);
  std::printf("%-34s %12.1f %12.1f\n", "paint events afterwards", p.median, p.p99);
  return 0;
}
