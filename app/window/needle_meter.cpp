#include "app/window/needle_meter.h"

#include <QPainter>
#include <QPen>
#include <cmath>

namespace {

QColor Rgb(std::uint32_t rgb) { return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

}  // namespace

NeedleMeter::NeedleMeter(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  resize(100, 100);
  needle.repaint = [this] {
    ++repaintRequests;
    update();
  };
}

// Drawn into the window's back buffer and shown in one step, so the meter
// never flickers.
void NeedleMeter::paintEvent(QPaintEvent*) {
  const int w = width(), h = height();
  const QColor shadow = palette().color(QPalette::Dark);
  const QColor light = palette().color(QPalette::Light);
  QPainter p(this);
  p.fillRect(rect(), palette().color(QPalette::Button));
  p.setRenderHint(QPainter::Antialiasing);

  // The ellipse runs from (1, 1) to (w - 1, 2h - 3): its centre lies on the
  // bottom line, and its upper half is the dial.
  const QRectF ellipse(1, 1, w - 2, 2 * h - 4);
  const QColor face = Rgb(needle.BackColor());
  p.setPen(QPen(face, 1));
  p.setBrush(face);
  p.drawPie(ellipse, 0, 180 * 16);

  // Rim: left quarter in the shadow colour, right quarter in the light one.
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(shadow, 2));
  p.drawArc(ellipse, 90 * 16, 90 * 16);
  p.setPen(QPen(light, 2));
  p.drawArc(ellipse, 0, 90 * 16);

  const double theta = needle.NeedleAngle();
  const int dx = static_cast<int>(std::cos(theta) * (w / 2 - 5));
  const int dy = static_cast<int>(std::sin(theta) * (h - 6));
  p.setPen(QPen(QColor(255, 64, 64), 2));
  p.drawLine(QPoint(w / 2, h - 1), QPoint(w / 2 - dx, h - 1 - dy));

  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(QPen(shadow, 2));
  p.drawLine(QPoint(1, h - 1), QPoint((w - 1) / 2 + 1, h - 1));
  p.setPen(QPen(light, 2));
  p.drawLine(QPoint((w - 1) / 2 + 1, h - 1), QPoint(w - 1, h - 1));

  if (needle.ShowText()) {
    const QString text = QString::fromStdString(needle.Text());
    const QFontMetrics metrics(font());
    const int tw = metrics.horizontalAdvance(text), th = metrics.height();
    p.setFont(font());
    p.setPen(Qt::black);
    p.drawText(QRect((w - tw + 1) / 2, (h - th + 1) / 2, tw, th), Qt::AlignLeft | Qt::AlignTop, text);
  }
}
