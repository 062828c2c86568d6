// Acting on the modal dialog a test is about to open: the action runs, on
// the event loop, as soon as the dialog is the active modal widget.
#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>

// Calls act with the next modal widget once it is shown (checked every few
// milliseconds, for at most about ten seconds).
inline void WhenModal(std::function<void(QWidget*)> act) {
  auto* timer = new QTimer;
  auto tries = std::make_shared<int>(0);
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer, tries, act] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible()) {
      if (++*tries < 2000) return;
    } else {
      act(modal);
    }
    timer->stop();
    timer->deleteLater();
  });
  timer->start();
}
