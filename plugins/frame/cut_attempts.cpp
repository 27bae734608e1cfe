#include "plugins/frame/cut_attempts.h"

#include <algorithm>
#include <vector>

#include "plugins/frame/frame_log.h"

namespace {

// Removes the attempt's temporary, last seen with `size` bytes (-1
// unknown): false, with the attempt kept from now on and the server's
// words in *refusal, when it is not shown gone.
bool RemoveStale(CutAttempt *attempt, int64_t size, const TemporaryLooks &looks,
                 const char *operation, std::string *refusal) {
  if (!attempt->kept)
    FRAME_LOG(LOG_WARNING, "[PROTOCOL  ] %s removes a stale temporary file: [%s]", operation,
              attempt->temporary.c_str());
  std::string why;
  if (looks.remove(attempt->temporary, &why)) return true;
  if (why.empty()) why = "the server did not show it gone";
  FRAME_LOG(LOG_WARNING, "[PROTOCOL  ] %s a stale temporary file could not be removed: [%s] %s",
            operation, attempt->temporary.c_str(), why.c_str());
  if (!attempt->kept) attempt->size = size < 0 ? 0 : size;
  attempt->kept = true;
  *refusal = why;
  return false;
}

}  // namespace

bool CutAttemptStays(CutAttempt *attempt, const TemporaryLooks &looks, const char *operation,
                     std::string *refusal, std::string *left) {
  refusal->clear();
  std::string unasked;
  std::string &why = left ? *left : unasked;  // why a file of it is left, where one may be
  why.clear();
  const int64_t here = looks.here ? looks.here() : LocalSeconds();
  TemporaryLook seen;
  const bool listed = looks.listed && looks.listed(attempt->temporary, &seen.size);
  if (attempt->kept) {
    // Found stale before and its removal refused: only the removal is tried
    // again, which is the look. It stays kept whatever size the listing
    // shows: uploads of ours write their bodies under a kept temporary
    // (one at a time), and the notes of several writes within one second
    // cannot tell which came last. Taken for a stranger's, it would be
    // neither tried nor said, and uploads would leave a new one beside it.
    if (listed && seen.size >= 0 && seen.size != attempt->size) {
      attempt->size = seen.size;
      attempt->at = std::max(attempt->at, here);
    }
    return !RemoveStale(attempt, seen.size, looks, operation, refusal);
  }
  // One judged by the server's clock until that could not tell its age;
  // else a listing that shows it tells all that is asked.
  const bool timed = attempt->size < 0;
  seen.present = listed && !timed;
  if (!seen.present && !looks.look(attempt->temporary, timed, &seen)) {
    why = UnansweredTemporaryReason();
    return true;
  }
  const bool firstSeen = attempt->at <= 0 || attempt->at > here;
  if (firstSeen) attempt->at = here;
  if (seen.present) {
    int64_t now = 0;
    bool stale = false;
    if (timed && seen.modified > 0 && looks.now(&now)) {
      // Its last write, by this machine's clock: the attempt's session
      // wrote no earlier.
      attempt->at = std::min(here, std::max(attempt->at, here - (now - seen.modified)));
      stale = LiesStaleBack(now, seen.modified);
      why = YoungTemporaryReason(now - seen.modified);
    } else if (seen.size >= 0 && attempt->size >= 0 && seen.size != attempt->size) {
      // Written since it was last seen: its time starts again.
      attempt->at = here;
      attempt->size = seen.size;
    } else {
      // Its age cannot be told by the server's clock: by this machine's,
      // from when it was first seen at this size.
      if (seen.size >= 0) attempt->size = seen.size;
      stale = !firstSeen && LiesStaleBack(here, attempt->at);
    }
    if (why.empty()) why = UnclockedTemporaryReason();
    if (!stale) return true;
    // Stale, yet a young attempt waits: its removal is tried, and a file
    // under the name stays only if it is refused (a row of its own).
    why.clear();
    if (!RemoveStale(attempt, seen.size, looks, operation, refusal)) return true;
  }
  // Nothing under the name: settled once the attempt lies so far back that
  // no write of its session can still come.
  return firstSeen || !LiesStaleBack(here, attempt->at);
}

std::function<bool(const std::string &temporary, int64_t *size)> ListedTemporaries(
    const std::map<std::string, int64_t> &listed) {
  return [&listed](const std::string &temporary, int64_t *size) {
    const auto shown = listed.find(temporary);
    if (shown == listed.end()) return false;
    *size = shown->second;
    return true;
  };
}

void ReportAttemptLeft(IProtocolManager *manager, const std::string &pid, const std::string &folder,
                       const CutAttempt &attempt, const std::string &name,
                       const std::string &refusal) {
  ReportCutAttempt(manager, pid, folder, attempt);
  if (!refusal.empty()) ReportRefusedRemoval(manager, pid, folder, name, refusal);
}

void CutAttempts::Add(const CutAttempt &attempt) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto [kept, added] = attempts_.emplace(attempt.temporary, attempt);
  if (added) return;
  CutAttempt &known = kept->second;
  const bool later = attempt.at > known.at;
  if (later) known.at = attempt.at;
  // A kept one carries the size it was found with, whatever came first.
  if (attempt.size >= 0 && (later || known.size < 0 || (attempt.kept && !known.kept)))
    known.size = attempt.size;
  known.kept = known.kept || attempt.kept;
  known.noRenames = known.noRenames || attempt.noRenames;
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

void CutAttempts::AddSeen(const std::string &temporary, int64_t size) {
  // No time yet: the first look takes this machine's.
  Add({temporary, 0, size < 0 ? 0 : size});
}

CutAttempt CutAttempts::AddRefused(const std::string &temporary, int64_t size, bool noRenames) {
  std::lock_guard<std::mutex> lock(mutex_);
  // What was seen just now is its latest word, also within the second of
  // an earlier one.
  CutAttempt &attempt = attempts_[temporary];
  attempt.temporary = temporary;
  attempt.at = std::max(attempt.at, LocalSeconds());
  attempt.size = size < 0 ? 0 : size;
  attempt.kept = true;
  attempt.noRenames = attempt.noRenames || noRenames;
  refusedHere_.insert(temporary);
  return attempt;
}

bool CutAttempts::Holds(const std::string &temporary) {
  std::lock_guard<std::mutex> lock(mutex_);
  return attempts_.count(temporary) > 0;
}

std::vector<CutAttempt> CutAttempts::Kept(
    const std::function<bool(const std::string &temporary)> &here) {
  std::vector<CutAttempt> kept;
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto &[temporary, attempt] : attempts_)
    if (attempt.kept && here(temporary)) kept.push_back(attempt);
  return kept;
}

std::vector<std::string> CutAttempts::Refused(
    const std::function<bool(const std::string &temporary)> &here) {
  std::vector<std::string> refused;
  for (const CutAttempt &attempt : Kept(here)) refused.push_back(attempt.temporary);
  return refused;
}

void CutAttempts::Forget(const std::string &temporary) {
  std::lock_guard<std::mutex> lock(mutex_);
  attempts_.erase(temporary);
  refusedHere_.erase(temporary);
}

void CutAttempts::Check(
    const std::function<bool(const std::string &temporary)> &here, const TemporaryLooks &looks,
    const char *operation,
    const std::function<void(const CutAttempt &, const std::string &refusal,
                             const std::string &untimed)> &report) {
  std::vector<CutAttempt> judged;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto &[temporary, attempt] : attempts_)
      if (here(temporary)) judged.push_back(attempt);
  }
  for (CutAttempt &attempt : judged) {
    std::string refusal;
    bool tried = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      tried = attempt.kept && refusedHere_.count(attempt.temporary) > 0;
    }
    if (tried) {
      report(attempt, refusal, std::string());
      continue;
    }
    std::string left;
    const bool stays = CutAttemptStays(&attempt, looks, operation, &refusal, &left);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!refusal.empty()) refusedHere_.insert(attempt.temporary);
      if (stays)
        attempts_[attempt.temporary] = attempt;
      else
        attempts_.erase(attempt.temporary);
    }
    if (stays) {
      report(attempt, refusal, left);
      continue;
    }
    FRAME_LOG(LOG_MESSAGE, "[PROTOCOL  ] %s nothing left of an attempt cut long ago: [%s]",
              operation, attempt.temporary.c_str());
  }
}
