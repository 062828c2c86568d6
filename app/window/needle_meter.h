// The needle meter on screen: a half-elliptic dial with a two-colour rim, a
// red needle and the value with its unit in the middle. The values and the
// setters' rules are those of TNeedle; this widget only paints them.
#pragma once

#include <QWidget>

#include "terminal/needle.h"

class NeedleMeter : public QWidget {
  Q_OBJECT
 public:
  // A new meter is 100 x 100 and paints its whole area.
  explicit NeedleMeter(QWidget* parent = nullptr);

  TNeedle& Needle() { return needle; }
  const TNeedle& Needle() const { return needle; }
  // How many times the meter asked to be drawn again (for tests).
  int RepaintRequests() const { return repaintRequests; }

  QSize sizeHint() const override { return {100, 100}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TNeedle needle;
  int repaintRequests = 0;
};
