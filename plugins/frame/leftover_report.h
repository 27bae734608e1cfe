#pragma once
// Telling the host that a folder still holds a leftover of ours (an upload's
// temporary, an old file kept aside) that a listing hid or an upload left and
// that could not be removed yet, so that a later run lists that folder again
// (kLeftoverFolderKey, host_services.h); and the notes of upload attempts
// cut while their bytes were on the way, which the host keeps for later
// runs and hands back (kLeftoverNoteKey, kLeftoverNotesOption).
#include <cstdint>
#include <string>
#include <vector>

#include "contract/host_services.h"

// Reports `folder` (the id exactly as GetFileList or Upload was given it)
// under the object's `pid`; nothing without a manager. Never throws. Any
// thread, during the GetFileList of that folder or an Upload into it.
void ReportLeftoverFolder(IProtocolManager *manager, const std::string &pid, const std::string &folder);

// An upload attempt whose connection was cut or failed while its bytes were
// on the way: the server may still hold, or write back later, what reached
// it under the temporary's name, whatever its removal and a look right
// after it said (a server finishing the cut session's writes, a listing
// that leaves out names beginning with "."). `temporary` is the plug-in's
// server path of it, in the server's bytes; `at` a time by this machine's
// clock (seconds since the epoch) no earlier than the attempt's last write
// known, 0 while none was taken. This machine's clock, not the server's:
// it can always be read.
// The same serves a temporary of ours that a listing showed and whose age
// the server's clock cannot tell (`size` >= 0: the bytes it held when `at`
// was taken, by a run that saw it; a change of size starts its time again),
// and one found stale whose removal the server refused (`kept`, with the
// size it was last found with: later runs only try its removal again, and
// it stays kept until its removal or a look shows it gone). A kept one may
// say that its folder refused the rename of our own temporary too
// (`noRenames`): later runs write files straight to their names there,
// leaving no temporary, while it stays.
struct CutAttempt {
  std::string temporary;
  int64_t at = 0;
  int64_t size = -1;
  bool kept = false;
  bool noRenames = false;
};

// This machine's clock now, in seconds since the epoch.
int64_t LocalSeconds();

// The note the host keeps for a cut attempt, and back: false for a text
// that is no such note (another plug-in's, or damaged). A note is ASCII
// whatever bytes the temporary's path holds (the host keeps texts as
// Unicode, where other bytes would be lost), and gives them back exactly.
// Notes of the older form, the path as it stood and its time by the
// server's clock, are read too (a server's clock is near this machine's;
// one ahead of it is taken back when judged). A note holds `size` and
// `kept` only where they are set, so an attempt that has neither reads as
// every earlier version wrote it.
std::string CutAttemptNote(const CutAttempt &attempt);
bool ParseCutAttemptNote(const std::string &note, CutAttempt *attempt);

// Reports a cut attempt in `folder` (as ReportLeftoverFolder) with its note
// (kLeftoverNoteKey). Never throws.
void ReportCutAttempt(IProtocolManager *manager, const std::string &pid, const std::string &folder,
                      const CutAttempt &attempt);

// Reports that the file `name` of ours in `folder` (as
// ReportLeftoverFolder) could not be removed, with the server's `reason`
// (kLeftoverRefusedKey): the run shows it as a problem. `kind` "aside" for
// an old file kept aside, "stored" for a copy the server stored under a
// name of its own, "untold" for a name whose copy of ours cannot be told
// among others (`reason` names them), "unjudged" for a temporary left for
// a later run (ReportTemporaryLeft), null for a temporary. Never throws.
void ReportRefusedRemoval(IProtocolManager *manager, const std::string &pid,
                          const std::string &folder, const std::string &name,
                          const std::string &reason, const char *kind = nullptr);

// Why a temporary of ours that a listing found is left for a later run,
// though nothing refused its removal: it was last written `age` seconds
// ago by the server's clock (an upload may still write it); its age
// cannot be read by the server's clock (it goes once runs find it
// unchanged the stale limit long, by this machine's); the server gave no
// word when it was looked at.
std::string YoungTemporaryReason(int64_t age);
std::string UnclockedTemporaryReason();
std::string UnansweredTemporaryReason();
// Reports such a temporary, shown as `name`, in `folder` (as
// ReportLeftoverFolder) with that `reason`: a row of the run that finds
// it, as every file of ours that outlives its run is (kLeftoverRefusedKey,
// kind "unjudged"). Never throws.
void ReportTemporaryLeft(IProtocolManager *manager, const std::string &pid,
                         const std::string &folder, const std::string &name,
                         const std::string &reason);

// A file written straight to its name, of `size` bytes (the folder refused
// the rename of our temporaries): noted before its first byte goes, so a
// later run can tell the copy there is incomplete when the write was cut
// (the program killed included). `target` is the plug-in's server path of
// it, in the server's bytes; `at` this machine's time of the write.
struct DirectWrite {
  std::string target;
  int64_t at = 0;
  int64_t size = 0;
};
// Its note ("direct% <at> <size> <target>", ASCII as CutAttemptNote), and
// back: false for a text that is no such note.
std::string DirectWriteNote(const DirectWrite &write);
bool ParseDirectWriteNote(const std::string &note, DirectWrite *write);
// The direct writes the host handed back with kLeftoverNotesOption; notes
// of other forms are passed over. Never throws.
std::vector<DirectWrite> ReadDirectWrites(const char *value);
// Reports a direct write into `folder` (as ReportLeftoverFolder) with its
// note (kLeftoverNoteKey). Never throws.
void ReportDirectWrite(IProtocolManager *manager, const std::string &pid, const std::string &folder,
                       const DirectWrite &write);
// Reports that `name` in `folder` holds an incomplete copy (`reason` says
// how much of it is there): kLeftoverIncompleteKey. Never throws.
void ReportIncompleteCopy(IProtocolManager *manager, const std::string &pid,
                          const std::string &folder, const std::string &name,
                          const std::string &reason);

// A copy the server stored under another name than the one written to (a
// server that keeps every file it holds numbers a file written onto one's
// name): ours, removed where it can be, else kept in mind, and said, until
// it is. `copy` is the plug-in's server path of it, in the server's bytes;
// `at` this machine's time it was found; `size` its bytes, by which a
// later listing tells it is still the copy of ours.
struct StoredCopy {
  std::string copy;
  int64_t at = 0;
  int64_t size = 0;
};
// Its note ("stored% <at> <size> <copy>", ASCII as CutAttemptNote), and
// back: false for a text that is no such note.
std::string StoredCopyNote(const StoredCopy &copy);
bool ParseStoredCopyNote(const std::string &note, StoredCopy *copy);
// The stored copies the host handed back with kLeftoverNotesOption; notes
// of other forms are passed over. Never throws.
std::vector<StoredCopy> ReadStoredCopies(const char *value);
// Reports a stored copy in `folder` (as ReportLeftoverFolder) with its
// note (kLeftoverNoteKey). Never throws.
void ReportStoredCopy(IProtocolManager *manager, const std::string &pid, const std::string &folder,
                      const StoredCopy &copy);

// A write of ours onto `target` that the server stored under a name of its
// own, where which of the new files of its `size` named after it (`copies`,
// none where none showed) holds ours cannot be told: none is removed, and
// while any stays at that size, each run says which could be ours. Paths
// are the plug-in's server paths, in the server's bytes; `at` this
// machine's time it was found.
struct UntoldCopies {
  std::string target;
  int64_t at = 0;
  int64_t size = 0;
  std::vector<std::string> copies;
};
// Its note ("untold% <at> <size> <target>", an LF and each copy, ASCII as
// CutAttemptNote), and back: false for a text that is no such note.
std::string UntoldCopiesNote(const UntoldCopies &untold);
bool ParseUntoldCopiesNote(const std::string &note, UntoldCopies *untold);
// The untold copies the host handed back with kLeftoverNotesOption; notes
// of other forms are passed over. Never throws.
std::vector<UntoldCopies> ReadUntoldCopies(const char *value);
// Reports untold copies in `folder` (as ReportLeftoverFolder) with their
// note (kLeftoverNoteKey). Never throws.
void ReportUntoldCopies(IProtocolManager *manager, const std::string &pid,
                        const std::string &folder, const UntoldCopies &untold);

// The cut attempts the host handed back with kLeftoverNotesOption (a JSON
// array of note texts); notes of other forms are passed over. Never throws.
std::vector<CutAttempt> ReadCutAttempts(const char *value);

// How long (seconds) a temporary of ours must be left untouched, by the
// server's clock, before it counts as a leftover, and an attempt must lie
// back, by the clock it is judged by, before what it may have left counts
// as settled: a live upload writes its
// temporary at least every 20 s (slower transfers are ended by the
// low-speed rule). 180, or the whole seconds in the environment variable
// QF_STALE_TEMPORARY_SECONDS (0 to 180), which tests set to see minutes
// pass at once.
int64_t StaleTemporarySeconds();

// Whether a temporary written at `modified`, or an attempt made at it, lies
// the stale limit back at `now` (both by one clock; 0 unknown).
bool LiesStaleBack(int64_t now, int64_t modified);
