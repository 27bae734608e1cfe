#pragma once
// A second start of the program while the test's window runs, through the
// program's own single-instance channel: the test holds the channel as the
// running instance does, and a second channel connects to it and hands over
// {"op":"show"} as a second start does; the running end posts the command
// to every top-level window. Both ends use a runtime folder of their own, so
// no other program on the machine is reached. GUI thread.
#include <QByteArray>
#include <QEvent>
#include <QWidget>
#include <QtGlobal>

#include <functional>
#include <memory>

#include "app/instance_channel.h"
#include "common/json_object.h"
#include "core/events/posted_events.h"
#include "tests/kit/temp_dir.h"
#include "tests/mainwindow/window_fixture.h"

class RunningInstance {
 public:
  RunningInstance() {
    InOwnRuntime([this] {
      channel_ = std::make_unique<InstanceChannel>(QStringLiteral("Quillfern_test"));
      channel_->Listen();
    });
  }

  // True once `window` has handled the command a second start handed over.
  bool SecondStart(QWidget *window) {
    struct ShowWatch : QObject {
      bool seen = false;
      bool eventFilter(QObject *, QEvent *event) override {
        if (KvShowEvent::Is(event)) seen = true;
        return false;
      }
    } watch;
    window->installEventFilter(&watch);
    std::unique_ptr<InstanceChannel> second;
    InOwnRuntime([&second] { second = std::make_unique<InstanceChannel>(QStringLiteral("Quillfern_test")); });
    bool handled = false;
    if (second->IsRunning() && second->Connect()) {
      JsonObject show;
      show.Set("op", "show");
      second->SendCommand(show);
      // The filter sees the event as it is delivered: handled by the next check.
      handled = ProcessUntil([&] { return watch.seen; }, 30);
    }
    window->removeEventFilter(&watch);
    return handled;
  }

 private:
  // A channel takes its folder from the environment when it is made.
  void InOwnRuntime(const std::function<void()> &make) {
    const bool had = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
    const QByteArray before = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime_.path()));
    make();
    if (had)
      qputenv("XDG_RUNTIME_DIR", before);
    else
      qunsetenv("XDG_RUNTIME_DIR");
  }

  TempDir runtime_;
  std::unique_ptr<InstanceChannel> channel_;
};
