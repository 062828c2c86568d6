// The waterfall: the received spectrum as a picture that scrolls one pixel to
// the left per column, newest column at the right, low frequencies at the
// bottom, stronger bins darker, two blue marks framing the data carriers.
//
// DrawSpectrumColumn is the receiver's spectrum sink. It draws into a picture
// held in memory and only asks for a repaint; the widget shows the picture at
// its next paint event, so the receive path never waits for the screen.
#pragma once

#include <QImage>
#include <QWidget>
#include <array>

class WaterfallView : public QWidget {
  Q_OBJECT
 public:
  explicit WaterfallView(QWidget* parent = nullptr);

  // power: count squared magnitudes, entry 256 the centre of the data band;
  // entries 60 .. count - 61 are drawn. The pointer is not kept.
  void DrawSpectrumColumn(const float* power, int count);
  // Moves the whole picture one pixel to the left.
  static void ScrollWaterfall(QImage& image);

  // The picture as drawn so far, one pixel per logical pixel of the widget.
  const QImage& Picture() const { return picture; }
  // Columns drawn so far.
  long Columns() const { return columns; }
  // Whether a drawn column asks for a repaint at once (the default), or the
  // owner repaints the widget when it refreshes the window.
  void SetRepaintPerColumn(bool on) { repaintPerColumn = on; }

  QSize sizeHint() const override { return {137, 169}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Fit(QSize size);

  QImage picture;
  std::array<float, 2048> spectrumColumn{};
  long columns = 0;
  bool repaintPerColumn = true;
};
