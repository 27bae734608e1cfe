#pragma once
// The upload attempts one protocol object keeps in mind that were cut while
// their bytes were on the way (its own, and those the host handed back with
// kLeftoverNotesOption), and how each is judged at a host listing of its
// folder. The looks themselves are the plug-in's.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "plugins/frame/leftover_report.h"

// A plug-in's means of looking at a cut attempt's temporary.
struct TemporaryLooks {
  // A look at the temporary's own name (listings may leave it out): true
  // when the server answered, with *present when a file is there and its
  // *modified time by the server's clock (0 unknown).
  std::function<bool(const std::string &temporary, bool *present, int64_t *modified)> look;
  // The server's clock now (seconds): false when it cannot be read. Asked
  // only about a temporary that is there with its time known.
  std::function<bool(int64_t *now)> now;
  // Removes the temporary: true once the server shows it gone.
  std::function<bool(const std::string &temporary)> remove;
  // This machine's clock (seconds); unset: LocalSeconds.
  std::function<int64_t()> here;
};

// Whether what the attempt left may still be there or come back, by this
// machine's clock (its `at` moved on to the latest time known of it): an
// attempt first seen here, or noted at a time ahead of the clock (a
// damaged note, a clock set back), takes the clock's time now. A file
// under the name goes once stale: by its time against the server's clock
// where both can be read, else once the attempt lies the stale limit back.
// With nothing under the name the attempt is settled once it lies the
// stale limit back. A look that is not answered, and a removal that does
// not show the name gone, keep it. Log lines name `operation`.
bool CutAttemptStays(CutAttempt *attempt, const TemporaryLooks &looks, const char *operation);

class CutAttempts {
 public:
  // Keeps an attempt (a later time of one already kept wins). Any thread.
  void Add(const CutAttempt &attempt);
  // Keeps the attempts of the host's notes (ReadCutAttempts) whose
  // temporary's last name `ours` accepts as one of the plug-in's own
  // temporaries: a later look may remove what a note names, so a note
  // naming anything else (a damaged history) is passed over. Any thread.
  void Take(const char *notes, const std::function<bool(const std::string &name)> &ours);
  // Whether an attempt whose temporary is `temporary` is kept. Any thread.
  bool Holds(const std::string &temporary);
  // At a host listing of a folder: each attempt whose temporary `here`
  // accepts is judged (CutAttemptStays); a settled one is forgotten
  // (logged), every other kept and given to `report`. Any thread.
  void Check(const std::function<bool(const std::string &temporary)> &here,
             const TemporaryLooks &looks, const char *operation,
             const std::function<void(const CutAttempt &)> &report);

 private:
  std::mutex mutex_;
  std::map<std::string, int64_t> attempts_;  // temporary -> at
};
