#pragma once
// The upload attempts one protocol object keeps in mind that were cut while
// their bytes were on the way (its own, and those the host handed back with
// kLeftoverNotesOption), and how each is judged at a host listing of its
// folder. The looks themselves are the plug-in's.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "plugins/frame/leftover_report.h"

// What a look at a temporary's own name saw.
struct TemporaryLook {
  bool present = false;  // a file is there
  int64_t modified = 0;  // its time by the server's clock (0 unknown, or not asked)
  int64_t size = -1;     // its bytes (-1 unknown)
};

// A plug-in's means of looking at a cut attempt's temporary.
struct TemporaryLooks {
  // A look at the temporary's own name (listings may leave it out): true
  // when the server answered. Its time is asked for only when `timed`.
  std::function<bool(const std::string &temporary, bool timed, TemporaryLook *seen)> look;
  // What the listing just made shows under the name, at no request: true
  // when a file, with its *size (-1 unknown). Unset: nothing was listed.
  std::function<bool(const std::string &temporary, int64_t *size)> listed;
  // The server's clock now (seconds): false when it cannot be read. Asked
  // only about a temporary that is there with its time known.
  std::function<bool(int64_t *now)> now;
  // Removes the temporary: true once the server shows it gone; else
  // *refusal holds the server's words ("" when it said none).
  std::function<bool(const std::string &temporary, std::string *refusal)> remove;
  // This machine's clock (seconds); unset: LocalSeconds.
  std::function<int64_t()> here;
};

// Whether what the attempt left may still be there or come back, by this
// machine's clock (its `at` moved on to the latest time known of it): an
// attempt first seen here, or noted at a time ahead of the clock (a
// damaged note, a clock set back), takes the clock's time now. A file
// under the name goes once stale: by its time against the server's clock
// where both can be read; else (and from then on: the attempt keeps the
// file's size) once the attempt lies the stale limit back with the size
// unchanged, a new size starting its time again. With nothing under the
// name the attempt is settled once it lies the stale limit back. A look
// that is not answered keeps it. A removal that does not show the name
// gone keeps it as `kept` (with the size last seen), with the server's
// words in *refusal; a kept attempt is not looked at again, only its
// removal tried, and it stays kept (taking the size a listing shows it
// at). Log lines name `operation`. Where a file may stay under the name
// and nothing refused its removal, *left (when given) says why it is left
// for a later run (YoungTemporaryReason, UnclockedTemporaryReason,
// UnansweredTemporaryReason); else it is "".
bool CutAttemptStays(CutAttempt *attempt, const TemporaryLooks &looks, const char *operation,
                     std::string *refusal, std::string *left = nullptr);

// The `listed` look of TemporaryLooks from what a listing showed of the
// folder's temporaries (id -> size); the map must outlive the looks.
std::function<bool(const std::string &temporary, int64_t *size)> ListedTemporaries(
    const std::map<std::string, int64_t> &listed);

// Reports an attempt that stays in `folder` (ReportCutAttempt) and, with a
// `refusal`, its temporary (shown as `name`) as not removed
// (ReportRefusedRemoval). Never throws.
void ReportAttemptLeft(IProtocolManager *manager, const std::string &pid, const std::string &folder,
                       const CutAttempt &attempt, const std::string &name,
                       const std::string &refusal);

class CutAttempts {
 public:
  // Keeps an attempt (a later time of one already kept wins, with its size;
  // kept stays kept, and the size a kept one was found with wins over one
  // not kept). Any thread.
  void Add(const CutAttempt &attempt);
  // Keeps the attempts of the host's notes (ReadCutAttempts) whose
  // temporary's last name `ours` accepts as one of the plug-in's own
  // temporaries: a later look may remove what a note names, so a note
  // naming anything else (a damaged history) is passed over. Any thread.
  void Take(const char *notes, const std::function<bool(const std::string &name)> &ours);
  // Keeps a temporary of ours, of `size` bytes (-1 unknown), that a listing
  // showed and whose age the server's clock cannot tell: judged from the
  // next Check by this machine's clock, from when it is first seen there at
  // its size. Any thread.
  void AddSeen(const std::string &temporary, int64_t size);
  // Keeps the temporary found stale, of `size` bytes, whose removal was
  // just refused to this object: `kept` (`noRenames`: its folder refuses
  // renames too), and its removal not tried again by this object. The size
  // is the latest, whatever time an earlier word on it bears. Returns the
  // attempt as kept, for its note. Any thread.
  CutAttempt AddRefused(const std::string &temporary, int64_t size, bool noRenames = false);
  // Whether an attempt whose temporary is `temporary` is kept. Any thread.
  bool Holds(const std::string &temporary);
  // The kept attempts whose temporary `here` accepts (AddRefused, or noted
  // so): the server would not let their temporaries go. Any thread.
  std::vector<CutAttempt> Kept(const std::function<bool(const std::string &temporary)> &here);
  // The temporaries alone of those attempts. Any thread.
  std::vector<std::string> Refused(const std::function<bool(const std::string &temporary)> &here);
  // Forgets the attempt of `temporary`, whose name holds nothing of it any
  // more (it was moved over a file's name, or is gone). Any thread.
  void Forget(const std::string &temporary);
  // At a host listing of a folder: each attempt whose temporary `here`
  // accepts is judged (CutAttemptStays); a settled one is forgotten
  // (logged), every other kept and given to `report`, with the server's
  // words when its removal was refused now (else ""), and why a file of it
  // is left for a later run where one may be (else ""). A kept attempt
  // whose removal this object was refused already is not tried again. Any
  // thread.
  void Check(const std::function<bool(const std::string &temporary)> &here,
             const TemporaryLooks &looks, const char *operation,
             const std::function<void(const CutAttempt &, const std::string &refusal,
                                      const std::string &left)> &report);

 private:
  std::mutex mutex_;
  std::map<std::string, CutAttempt> attempts_;  // by temporary
  std::set<std::string> refusedHere_;  // kept ones this object tried to remove
};
