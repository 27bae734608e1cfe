#include "plugins/frame/cut_attempts.h"

#include <algorithm>
#include <vector>

#include "plugins/frame/frame_log.h"

bool CutAttemptStays(CutAttempt *attempt, const TemporaryLooks &looks, const char *operation) {
  bool present = false;
  int64_t modified = 0;
  if (!looks.look(attempt->temporary, &present, &modified)) return true;
  const int64_t here = looks.here ? looks.here() : LocalSeconds();
  const bool firstSeen = attempt->at <= 0 || attempt->at > here;
  if (firstSeen) attempt->at = here;
  if (present) {
    int64_t now = 0;
    bool stale = false;
    if (modified > 0 && looks.now(&now)) {
      // Its last write, by this machine's clock: the attempt's session
      // wrote no earlier.
      attempt->at = std::min(here, std::max(attempt->at, here - (now - modified)));
      stale = LiesStaleBack(now, modified);
    } else {
      // Its time cannot be set against the server's clock: a temporary of
      // ours that a note names is written by nobody but the cut session.
      stale = !firstSeen && LiesStaleBack(here, attempt->at);
    }
    if (!stale) return true;
    FRAME_LOG(LOG_WARNING, "[PROTOCOL  ] %s removes a stale temporary file: [%s]", operation,
              attempt->temporary.c_str());
    if (!looks.remove(attempt->temporary)) return true;
  }
  // Nothing under the name: settled once the attempt lies so far back that
  // no write of its session can still come.
  return firstSeen || !LiesStaleBack(here, attempt->at);
}

void CutAttempts::Add(const CutAttempt &attempt) {
  std::lock_guard<std::mutex> lock(mutex_);
  int64_t &at = attempts_[attempt.temporary];
  at = std::max(at, attempt.at);
}

void CutAttempts::Take(const char *notes,
                       const std::function<bool(const std::string &name)> &ours) {
  for (const CutAttempt &attempt : ReadCutAttempts(notes)) {
    const size_t slash = attempt.temporary.rfind('/');
    const std::string name =
        slash == std::string::npos ? attempt.temporary : attempt.temporary.substr(slash + 1);
    if (ours(name))
      Add(attempt);
    else
      FRAME_LOG(LOG_WARNING, "[PROTOCOL  ] A note of a cut attempt names no temporary of ours: [%s]",
                attempt.temporary.c_str());
  }
}

bool CutAttempts::Holds(const std::string &temporary) {
  std::lock_guard<std::mutex> lock(mutex_);
  return attempts_.count(temporary) > 0;
}

void CutAttempts::Check(const std::function<bool(const std::string &temporary)> &here,
                        const TemporaryLooks &looks, const char *operation,
                        const std::function<void(const CutAttempt &)> &report) {
  std::vector<CutAttempt> judged;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto &[temporary, at] : attempts_)
      if (here(temporary)) judged.push_back({temporary, at});
  }
  for (CutAttempt &attempt : judged) {
    const bool stays = CutAttemptStays(&attempt, looks, operation);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stays)
        attempts_[attempt.temporary] = attempt.at;
      else
        attempts_.erase(attempt.temporary);
    }
    if (stays) {
      report(attempt);
      continue;
    }
    FRAME_LOG(LOG_MESSAGE, "[PROTOCOL  ] %s nothing left of an attempt cut long ago: [%s]",
              operation, attempt.temporary.c_str());
  }
}
