#include "app/window/waterfall_view.h"

#include <QPainter>
#include <QResizeEvent>
#include <algorithm>
#include <cmath>
#include <cstring>

WaterfallView::WaterfallView(QWidget* parent) : QWidget(parent) {
  setObjectName("ImageHz");
  setAttribute(Qt::WA_OpaquePaintEvent);
  resize(137, 169);
  Fit(size());
}

void WaterfallView::DrawSpectrumColumn(const float* power, int count) {
  // The widget's size is read at every column (a resize not yet delivered
  // to a hidden widget included); the picture is rebuilt only when it changed.
  if (picture.size() != size()) Fit(size());
  const int w = picture.width(), h = picture.height();
  const int l = std::min(count - 120, static_cast<int>(spectrumColumn.size()));
  if (l <= 0 || w <= 0 || h <= 0) return;
  float m = 0.0f;
  for (int i = 0; i < l; ++i) {
    spectrumColumn[i] = std::sqrt(power[i + 60]);
    if (spectrumColumn[i] > m) m = spectrumColumn[i];
  }
  const float scale = m != 0.0f ? 256.0f / m : 1.0f;
  const int x = w - 1;
  for (int r = 0; r < h; ++r) {
    const int index = static_cast<int>(static_cast<long long>(r) * l / h);
    // Bins that are not numbers count as nothing.
    const float scaled = spectrumColumn[index] * scale;
    int v = scaled >= 0.0f ? static_cast<int>(std::min(scaled, 255.0f)) : 0;
    const int g = 255 - v;
    reinterpret_cast<QRgb*>(picture.scanLine(h - 1 - r))[x] = qRgb(g, g, g);
  }
  const double k = 64.0 / l;
  const int y1 = static_cast<int>(h * k);
  const int y2 = static_cast<int>(h - h * k);
  const QRgb blue = qRgb(0, 0, 255);
  for (int y : {y1, y1 + 1, y2, y2 - 1})
    if (y >= 0 && y < h) reinterpret_cast<QRgb*>(picture.scanLine(y))[x] = blue;
  ScrollWaterfall(picture);
  ++columns;
  if (repaintPerColumn) update();
}

void WaterfallView::ScrollWaterfall(QImage& image) {
  const int w = image.width();
  if (w < 2) return;
  for (int y = 0; y < image.height(); ++y) {
    QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    std::memmove(line, line + 1, static_cast<std::size_t>(w - 1) * sizeof(QRgb));
  }
}

void WaterfallView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawImage(rect(), picture);
}

// A grown picture is white where it is new; the columns drawn so far stay at
// the right edge and keep their rows.
void WaterfallView::resizeEvent(QResizeEvent* event) { Fit(event->size()); }

void WaterfallView::Fit(QSize size) {
  if (size == picture.size()) return;
  QImage grown(size, QImage::Format_RGB32);
  grown.fill(Qt::white);
  if (!picture.isNull()) {
    QPainter p(&grown);
    p.drawImage(size.width() - picture.width(), 0, picture);
  }
  picture = std::move(grown);
}
