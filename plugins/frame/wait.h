#pragma once
// How a cloud plug-in waits between attempts: through one sleeper per
// protocol object. Unit tests inject their own (recording the seconds); the
// loaded library's default sleeps the seconds times a factor read from an
// environment variable of the plug-in's own, so that tests through dlopen
// need not wait.
#include <functional>
#include <mutex>

using Sleeper = std::function<void(int seconds)>;

// Sleeps seconds times the decimal factor in the environment variable
// `scaleVariable` (1 when unset or unreadable; 0 = no waiting; at most 1000).
void ScaledSleep(int seconds, const char *scaleVariable);

// A protocol object's sleeper: the injected one when set, else ScaledSleep
// with the plug-in's factor variable. Any thread.
class WaitSleeper {
 public:
  explicit WaitSleeper(const char *scaleVariable) : variable(scaleVariable) {}
  void Set(Sleeper s);
  void Sleep(int seconds) const;

 private:
  const char *variable;
  mutable std::mutex mutex;
  Sleeper sleeper;
};
