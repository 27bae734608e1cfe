#pragma once
// What the application-object tests share: the sandbox of XDG folders the
// test program runs in, the program logger it installed, and a wait on the
// event loop until a condition holds.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QWidget>

#include <functional>

#include "tests/kit/memory_logger.h"
#include "tests/kit/xdg_sandbox.h"

extern XdgSandbox *g_sandbox;
extern MemoryLogger *g_log;

// Turns the event loop until the condition holds; false after 20 s (a failure, not a timing).
inline bool ProcessUntil(const std::function<bool()> &condition) {
  QElapsedTimer clock;
  clock.start();
  while (!condition()) {
    if (clock.elapsed() > 20000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// A window that counts the language changes it is told of.
class LanguageWatcher : public QWidget {
 public:
  int changes = 0;

 protected:
  void changeEvent(QEvent *event) override {
    if (event->type() == QEvent::LanguageChange) ++changes;
    QWidget::changeEvent(event);
  }
};
