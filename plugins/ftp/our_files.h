#pragma once
// The files of ours that a run may leave on an FTP or SFTP server, kept in
// one place: upload temporaries (those being written, and those whose
// removal failed), old files kept aside by a replace, the empty file that
// reads the server's clock, name probe folders, the notes of upload
// attempts cut short (CutAttempts), and the folders where removals,
// renames or the clock were refused. The rule it holds: nothing of ours
// piles up, and whatever stays is told to the host (a folder to list
// again, a note to hand back, a row with the server's words).
//
// The commands themselves are the plug-in's (OurFilesServer); this object
// decides what is asked and what is told. Ids are server paths. What it
// knows of each folder is one record with a lock of its own (so what one
// folder learns or waits for holds back no other); its locks are never
// held while the server is asked. Any thread.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "contract/fs_records.h"
#include "contract/host_services.h"
#include "plugins/frame/cut_attempts.h"
#include "plugins/ftp/written_bytes.h"

namespace ftp {

// What a folder of a name probe's form is, by its own listing.
enum ProbeShape { kProbeEmpty, kProbeHolds, kProbeGone, kProbeUnread };

// What the keeping of our files asks of the server through the plug-in.
class OurFilesServer {
 public:
  // What became of a removal: done, refused by the server's answer, or
  // not answered (the connection failed).
  enum class Removal { kDone, kRefused, kUnanswered };
  // One DELE / rm (RMD / rmdir for a folder) of `id`; unless done,
  // *reply (when given) holds the server's words to that very command. The
  // failure text pending for the caller's operation stays as it was.
  virtual Removal RemoveOurs(const std::string &id, bool folder, std::string *reply) = 0;
  // A look at `id` by its own name: 0 with its record, 17 when nothing is
  // there, another code when the server did not tell. This and the calls
  // below leave the failure text pending for the caller's operation as it
  // was.
  virtual int LookAt(const std::string &id, _FS_FILE_V2 *record) = 0;
  // The modification time of the file `id` in seconds by the server's clock
  // (MDTM, the SFTP attributes; never a listing's text): false when the
  // server does not tell it (or the file is gone).
  virtual bool ModifiedAt(const std::string &id, int64_t *modified) = 0;
  // Stores an empty file as `id` (logged as `logName`): true when stored;
  // *started once the server took the command (a file may be there either
  // way).
  virtual bool StoreEmpty(const std::string &id, const std::string &logName, bool *started) = 0;
  // One rename that does not replace: true when done.
  virtual bool RenameOurs(const std::string &from, const std::string &to) = 0;
  // The id of the folder the server signs in to.
  virtual std::string LoginFolder() = 0;
  // The id the host keeps of the folder at the server path `folder`.
  virtual std::string HostFolderId(const std::string &folder) = 0;
  // A listed name (the server's bytes) as the host sees it.
  virtual std::string ShownName(const std::string &name) = 0;
  // The folder of a name probe's form (IsNameProbeForm) in `folder` whose
  // name holds `mark` (NameProbeMark), by a listing of `folder` and one of
  // it: kProbeEmpty (an empty plain folder, *id its id), kProbeHolds (it
  // holds anything, or is a file or a link), kProbeGone (none there),
  // kProbeUnread (a listing failed).
  virtual ProbeShape ProbeStanding(const std::string &folder, const std::string &mark,
                                   std::string *id) = 0;

 protected:
  ~OurFilesServer() = default;
};

// What one listing of a folder showed of ours (GetFileList leaves them out
// of the entries it hands on).
struct ListedOurs {
  // Upload temporaries: id -> the size listed.
  std::map<std::string, int64_t> temporaries;
  // Folders of a name probe's form that a host listing showed empty and
  // plain (no link): ids. Only those this object or an earlier run made
  // are ours; the others stay, hidden all the same (another run's probe
  // being looked at shows so).
  std::vector<std::string> probes;
  // Old files kept aside: id and the long hash of the name each was moved
  // from; `filesNamed`, the long hashes of the names that hold files.
  std::vector<std::pair<std::string, uint64_t>> asides;
  std::set<uint64_t> filesNamed;
  // The files of the folder (id -> size listed), where a file was written
  // straight to its name there (OurFiles::HasDirectWritesIn).
  std::map<std::string, int64_t> files;
  // Copies the server stored under names of its own for writes of ours
  // (OurFiles::IsStoredCopy): id -> the size listed.
  std::map<std::string, int64_t> storedCopies;
};

class OurFiles {
 public:
  // `manager` (may be null) and `pid` receive the reports.
  OurFiles(OurFilesServer *server, IProtocolManager *manager, std::string pid);
  OurFiles(const OurFiles &) = delete;
  OurFiles &operator=(const OurFiles &) = delete;

  // A name of ours this object writes for the guard's lifetime (a
  // temporary, or the mark of a name probe it is looking at): never taken
  // for a leftover.
  class Live {
   public:
    Live(OurFiles &owner, std::string id);
    ~Live();
    Live(const Live &) = delete;
    Live &operator=(const Live &) = delete;

   private:
    OurFiles &owner_;
    std::string id_;
  };

  // Whether this object serves as a run's source, whose storage the run
  // only reads: nothing of ours is written there then, so the age of a
  // temporary listed there is judged without the server's clock (by this
  // machine's, from when it is first seen at its size).
  void WriteNothing(bool source);

  // Keeps the notes the host handed back (kLeftoverNotesOption) that name
  // temporaries of ours, name probe folders of ours, and the files written
  // straight to their names; others are passed over. A kept temporary
  // noted in a folder that refuses renames makes uploads there go straight
  // to their names.
  void TakeNotes(const char *notes);

  // A listing of `folder` showed `listed`: old files kept aside go once
  // their name holds a file again (never by age); temporaries once stale
  // by the server's clock (one whose age it cannot tell by this machine's,
  // from when it was first seen at its size), never one this object
  // writes; ours whose removal failed go at once. For the host's listings
  // (`forHost`) the noted attempts and name probes there are judged too
  // (JudgeProbes), and the files written straight to their names: one
  // listed at the size it was written with is whole (its note ends), one
  // listed at another size is incomplete. What stays is told: the folder
  // (kLeftoverFolderKey), the attempts, probes and writes with their notes,
  // each file of ours whose removal was refused with the server's words to
  // it (kLeftoverRefusedKey), each incomplete copy (kLeftoverIncompleteKey).
  void Listed(const std::string &folder, const ListedOurs &listed, bool forHost);
  // Whether a file was written straight to its name in `folder` and is not
  // known whole yet (the listing then gathers ListedOurs::files).
  bool HasDirectWritesIn(const std::string &folder);

  // What a removal of a temporary of ours came to (RemoveTemporary).
  struct Removed {
    bool gone = false;     // the server shows nothing under the name
    bool refused = false;  // it answered the removal with a refusal, and the file stays
    int64_t size = -1;     // the file's bytes where a look saw it (-1 unknown)
    std::string why;       // the server's words to the removal, or what the look saw
  };
  // Removes a temporary of ours and looks at its name: gone only once the
  // server shows nothing there. Neither answer to the removal proves
  // anything by itself: a server may answer OK and keep a file another
  // session still holds open, and FTP's 550 also means "not there"; where a
  // listing just showed the file (`shown`), a refused removal needs no
  // look.
  Removed RemoveTemporary(const std::string &tempId, bool shown = false);
  // An upload attempt's temporary in `folder`, done with: removed. One not
  // seen gone is remembered (removed by a later listing or upload of this
  // object, the folder told for later runs) and is a row of the run with
  // the server's words to its removal (kLeftoverRefusedKey). Where it may
  // still be written or come back (`cut`: the attempt's bytes were on the
  // way when it failed; or its removal was not answered) the attempt is
  // noted for later runs, which judge it by its age; one whose removal the
  // server refused is kept (later runs only try its removal again, and
  // while it stays, in a folder that refuses renames too, write files there
  // straight to their names). True when it is gone.
  bool DiscardTemporary(const std::string &folder, const std::string &tempId, bool cut = false);
  // Ours whose removal failed earlier, for `targetName` in `folder`:
  // removed now that the server is there (an upload of that file just
  // stored).
  void RemoveOwnLeftovers(const std::string &folder, const std::string &targetName);

  // The old file moved aside as `asideId` while the new one took its name:
  // removed; where its removal is refused it stays, a row of the run
  // (kLeftoverRefusedKey, "aside") and its folder told.
  void AsideDone(const std::string &asideId);
  // An old file that could not be put back under its name `targetId`: kept
  // as `asideId` whatever its age, until a new file stands under the name.
  void KeepAside(const std::string &asideId, const std::string &targetId);
  // A new file stands under `targetId`: the old files kept aside for it go.
  void RemoveKeptAside(const std::string &targetId);

  // Whether the account may rename nothing in `folder` (this object found
  // it, or a kept temporary's note says so); and noting that it may not.
  bool RenamesRefusedIn(const std::string &folder);
  void NoteRenamesRefusedIn(const std::string &folder);
  // Whether an empty file of ours may be made in `folder` to learn whether
  // renames work there: not once that is known, nor where a removal of
  // ours was refused (the file would stay). Such learning goes one at a
  // time in a folder while the lock is held.
  bool RenamesToLearnIn(const std::string &folder);
  std::unique_lock<std::mutex> LearnRenames(const std::string &folder);

  // A file of ours in `folder` whose removal the server refused (a kept
  // temporary, an old file kept aside whose name holds a file again), for
  // an upload to write over in place as its temporary, so that what stays
  // of ours there never grows: its id, guarded as live until ReturnStuck or
  // Reused; "" when there is none (or the folder refused such a write).
  std::string TakeStuck(const std::string &folder);
  // The stuck file `id` an upload took is not written: it stays stuck;
  // `overwriteRefused` when the server refused to write over it (no upload
  // there takes one again).
  void ReturnStuck(const std::string &id, bool overwriteRefused);
  // The stuck file `id` an upload took no longer stands under its name
  // (renamed to the upload's name): forgotten.
  void Reused(const std::string &id);

  // A file about to be written straight to its name `targetId` in `folder`
  // (`size` bytes): noted, the note told with the folder at once, so that a
  // later run can tell the copy is incomplete if the write is cut.
  void NoteDirectWrite(const std::string &folder, const std::string &targetId, int64_t size);
  // The file written straight to `targetId` is stored whole.
  void DirectWriteDone(const std::string &targetId);
  // Where a write straight to `targetId` was noted and the file there now
  // holds another size (a look): "the copy on the server is incomplete (N
  // of M bytes are there)"; else "".
  std::string IncompleteCopy(const std::string &targetId);

  // How the server takes a file written onto a name that holds one in a
  // folder: not known yet, written over in place, or stored under another
  // name (a server keeping every file it holds numbers the new one); the
  // latter is kept in mind by the copy that stays, or for this object.
  enum class Overwrite { kUnknown, kInPlace, kElsewhere };
  Overwrite OverwriteIn(const std::string &folder);
  void NoteOverwriteIn(const std::string &folder, Overwrite way);
  // Held by a write onto a name that holds a file in `folder` while the
  // server's way there is being learnt: such writes into that folder go
  // one at a time; writes into other folders are not held back.
  std::unique_lock<std::mutex> LearnWritesOnto(const std::string &folder);
  // The copy `copyId` of `size` bytes the server stored under a name of its
  // own for a write of ours onto another name: removed; where its removal
  // is refused it stays, a row of the run with the server's words (kind
  // "stored") and a note for later runs, whose listings leave it out and
  // try its removal again. Its folder takes writes onto names elsewhere
  // from now on. *reply the server's words to its removal; true when it
  // is gone.
  bool StoredCopyFound(const std::string &copyId, int64_t size, std::string *reply);
  // Whether the listed file `id` of `size` bytes is such a copy of ours, as
  // a note names it (at that size: another is no copy of ours).
  bool IsStoredCopy(const std::string &id, int64_t size);
  // Whether such a copy is noted in `folder`.
  bool HasStoredCopiesIn(const std::string &folder);

  // A write of `size` bytes onto `targetId` where the server may have
  // stored it under a name of its own, and which of `copies` (ids, none
  // where none showed) is ours cannot be told (`stored`: the name is known
  // not to hold it): kept in mind while any of them stays at that size,
  // told at once (a note for later runs, and a row on the name naming the
  // copies, kind "untold"), and said again by later host listings of the
  // folder. Returns the row's words.
  std::string NoteUntold(const std::string &targetId, int64_t size,
                         const std::vector<std::string> &copies, bool stored);
  // Those words for `targetId` while such copies stay, else "".
  std::string UntoldFor(const std::string &targetId);
  // Whether such copies are kept in mind in `folder`.
  bool HasUntoldIn(const std::string &folder);

  // A write onto a name whose end was not seen: the folder's listing after
  // it got no word, so a copy the server may have made of it is still to
  // be looked for among the files that came since `before` (name -> size,
  // time, as the listing before it showed them), by `size` and `digest`.
  struct UnsettledWrite {
    int64_t size = 0;
    BytesDigest digest;
    std::map<std::string, std::pair<int64_t, std::string>> before;
  };
  // Keeps `write` for `targetId` (an earlier one's files before stay the
  // ones to go by); TakeUnsettled hands it over (false when none is kept).
  void NoteUnsettled(const std::string &targetId, const UnsettledWrite &write);
  bool TakeUnsettled(const std::string &targetId, UnsettledWrite *write);

  // Replaces in `folder`: a rename of ours was done there (renames work);
  // a rename over a file was refused there, so a replace moves the old
  // file aside first; and whether a replace there would leave one more
  // file of ours that nothing removes or writes over (removals refused,
  // an old copy moved aside there stays, and the server will not have a
  // file of ours written over): then it is not to be made.
  void NoteRenameDoneIn(const std::string &folder);
  bool RenameDoneIn(const std::string &folder);
  void NoteAsideNeededIn(const std::string &folder);
  bool ReplaceAddsOneIn(const std::string &folder);

  // Name probe folders. Only what this object or an earlier run made is
  // ours, never what merely bears a probe's name: each probe is noted (its
  // mark, where it stands, and `home`, the folder of the write it was made
  // for, whose listings carry its note on) before it is made, and only an
  // empty plain folder a note names is ever removed, in place.

  // Whether no probe may be made now: one of ours stays that could not be
  // removed (this object's, or an earlier run's, whose removal this object
  // tries first, once): at most one stays.
  bool ProbesBlocked();
  // The probe `id` (the name as sent) is about to be made for a write into
  // `home`: noted for later runs before the server is asked, so a run
  // killed meanwhile leaves the note by which a later run removes it.
  void ProbeMaking(const std::string &id, const std::string &home);
  // Removes the probe `id` this object has just made: where its folder
  // refuses, by way of the login folder (moved back where that refuses
  // too). False when it stays: *standsAt where, *reply the server's words
  // to its own removal.
  bool RemoveNewProbe(const std::string &id, std::string *standsAt, std::string *reply);
  // The probe made as `id` went (or was never made): forgotten.
  void ProbeGone(const std::string &id);
  // The probe made as `id` stays as `standsAt`, its removal refused with
  // `reply`: told (a row and the note) and kept, so no other is made.
  void ProbeStays(const std::string &id, const std::string &standsAt, const std::string &reply);

 private:
  // How RemoveStaleTemporaries judges and removes: each of `ids`
  // not in use here, judged stale by `modifiedOf` (false: it stays) and the
  // server's clock less `slack` seconds, goes by `remove` (false: it stays,
  // with the server's words in its second argument). `unjudged` takes one
  // whose age cannot be told, `young` one not stale yet (with the seconds
  // since it was written), `refused` one whose removal failed (when unset,
  // such an item just stays). True when any stays.
  struct StaleItemWays {
    std::function<bool(const std::string &, int64_t *)> modifiedOf;
    int64_t slack = 0;
    std::function<bool(const std::string &, std::string *)> remove;
    std::function<void(const std::string &)> unjudged;
    std::function<void(const std::string &, int64_t age)> young;
    std::function<void(const std::string &, const std::string &)> refused;
    const char *what = "";
  };
  bool RemoveStaleItems(const std::string &folder, const std::vector<std::string> &ids,
                        const StaleItemWays &ways);
  // Upload temporaries a listing of `folder` showed (id -> size): removed
  // once the server's own clock says nobody wrote them for minutes; one
  // whose age the server cannot tell is handed to the cut attempts (judged
  // by this machine's clock); never one this object is still writing, nor
  // one a cut attempt names (CheckCutAttempts judges those). One whose
  // removal the server refuses is kept as such an attempt and reported.
  // For a host listing (`forHost`) a young one is a row of the run
  // (TemporaryLeft). True when any other stays (young, another client's
  // live one).
  bool RemoveStaleTemporaries(const std::string &folder,
                              const std::map<std::string, int64_t> &listed, bool forHost);
  // The old file kept aside as `asideId` whose removal the server refused
  // (`reply`): a file an upload may write over, and a row of the run.
  void AsideRefused(const std::string &asideId, const std::string &reply);
  // A probe this object or an earlier run made, as noted.
  struct ProbeRecord {
    std::string id;    // where it stands (the name as sent, or as moved)
    std::string home;  // the folder of the write it was made for
    int64_t at = 0;    // this machine's time it was made
    bool made = false;     // by this object
    bool judged = false;   // this object looked at it (and tried its removal)
    bool refused = false;  // its removal was refused (its note says kept)
    std::string reply;     // the server's words to this object's try
  };
  // The noted probes of the host's notes (kLeftoverNotesOption).
  void TakeProbeNotes(const char *notes);
  // At a host listing of `folder` that showed the empty plain probe
  // folders `shown`: the probes noted there or for writes into it are
  // judged (one removal try each per object; gone, or holding anything
  // now, they are forgotten), and those that stay are told again: the
  // note with `folder` when it is their home, and the row of a refusal.
  void JudgeProbes(const std::string &folder, const std::vector<std::string> &shown);
  // One noted probe (by its mark), unjudged by this object: looked at (in
  // `shown` when it stands in `folder`, else by a listing of its folder)
  // and removed once, in place, when an empty plain folder.
  void JudgeProbe(const std::string &mark, const std::string &folder,
                  const std::vector<std::string> *shown);
  // Tells the host of a probe that stays, from a listing of `folder` (or
  // an upload into it): its note, and with `row` the refusal of its
  // removal.
  void TellProbe(const ProbeRecord &record, const std::string &folder, bool row);
  // Old files kept aside that a listing showed: each goes only once its
  // name holds a file (`filesNamed`). True when any stays.
  bool RemoveSettledAsides(const std::vector<std::pair<std::string, uint64_t>> &asides,
                           const std::set<uint64_t> &filesNamed);
  // The noted attempts in `folder`, judged at a host listing that showed
  // the temporaries `listed` (id -> size); those that stay are reported
  // again with their notes, a refused removal with its reason, and one
  // whose file may stay unrefused as left (TemporaryLeft).
  void CheckCutAttempts(const std::string &folder, const std::map<std::string, int64_t> &listed);
  // The temporary `tempId` of ours in `folder` that a host listing found is
  // left for a later run (`why`, ReportTemporaryLeft): logged, and a row
  // of the run until it goes.
  void TemporaryLeft(const std::string &folder, const std::string &tempId, const std::string &why);
  // A temporary of ours whose removal failed: removed by a later listing or
  // upload of this object, and the folder reported for later runs.
  void RememberLeftover(const std::string &folder, const std::string &tempId);
  // An upload attempt into `folder` whose temporary may be left: noted and
  // reported with its note.
  void NoteCutAttempt(const std::string &folder, const std::string &tempId);
  // The temporary `tempId` of `size` bytes in `folder` whose removal the
  // server refused (`why`): kept for later runs, which only try its
  // removal again (its note says whether the folder refuses renames), a
  // file an upload may write over (TakeStuck), and shown as a problem of
  // this run.
  void KeepRefusedTemporary(const std::string &folder, const std::string &tempId,
                            const std::string &why, int64_t size);
  // A file of ours in `folder` whose removal the server refused: one an
  // upload may write over, and the folder one where removals are refused.
  void NoteStuck(const std::string &folder, const std::string &id);
  // The file of ours `id` was said to stay, in a row of the run (its
  // removal refused): once it stays no more (written over and put under a
  // name, or removed), the row is taken back (NoLongerStays).
  void Said(const std::string &id);
  void NoLongerStays(const std::string &id);
  // The stored copies noted in `folder`, judged by what its listing showed
  // (`listed`, id -> size): removal tried once per object; those that stay
  // are told again with their notes and rows, the others forgotten.
  void CheckStoredCopies(const std::string &folder, const std::map<std::string, int64_t> &listed);
  // The untold copies kept in mind in `folder`, judged by what its listing
  // showed (`files`, id -> size): those none of whose copies stays at its
  // size are forgotten, the others told again (note and row).
  void CheckUntold(const std::string &folder, const std::map<std::string, int64_t> &files);
  // The row's words for untold copies (`stored` as NoteUntold).
  std::string UntoldWords(const std::vector<std::string> &copies, bool stored);
  // Whether a removal of ours in `folder` was refused (to this object, or
  // a kept temporary's note lies there).
  bool RemovalRefusedIn(const std::string &folder);
  // The files written straight to their names in `folder`, judged by what
  // its listing showed (`files`, id -> size): whole ones forgotten, the
  // others told again with their notes, those listed at another size as
  // incomplete copies.
  void CheckDirectWrites(const std::string &folder, const std::map<std::string, int64_t> &files);
  // The server's clock now, in seconds: from the time the server gave an
  // empty file of ours it had just stored in `folder` under the one clock
  // name (read once per object); false when it cannot be read. Not read in
  // a folder where removals are refused (the file would stay), nor where
  // it failed once, nor by a run's source (WriteNothing).
  bool ServerNow(const std::string &folder, int64_t *now);

  // What is known of one folder (by FolderKey), under its own lock, so
  // that what one folder's uploads learn or wait for holds back no other.
  struct OurFolder {
    std::mutex mutex;  // guards the fields below
    // Held while the folder's way with writes onto names is learnt.
    std::mutex learning;
    // Held while whether renames work in the folder is learnt.
    std::mutex renameLearning;
    // How it takes a file written onto a name that holds one.
    Overwrite overwrite = Overwrite::kUnknown;
    bool renamesRefused = false;    // even our own temporary is not renamed here
    bool removalRefused = false;    // a removal of ours was refused here
    bool overwriteRefused = false;  // a file of ours is not to be written over here
    bool renameDone = false;        // a rename of ours was done here
    bool asideNeeded = false;       // a replace here moves the old file aside first
    bool clockRefused = false;      // the server's clock could not be read here
    // Files of ours whose removal was refused, that an upload may write over.
    std::set<std::string> stuck;
    // Copies the server stored under names of its own for writes of ours (by
    // id), and those whose removal this object was refused.
    std::map<std::string, StoredCopy> storedCopies;
    std::set<std::string> storedCopyRefused;
    // Files being written, or written, straight to their names (by target id).
    std::map<std::string, DirectWrite> direct;
    // Writes onto names whose copy of ours cannot be told (by target id).
    std::map<std::string, UntoldCopies> untold;
    // Writes onto names whose end was not seen (by target id).
    std::map<std::string, UnsettledWrite> unsettled;
  };
  // The record of `folder` (made when `make`; else null where none is kept).
  std::shared_ptr<OurFolder> Folder(const std::string &folder, bool make = true);

  OurFilesServer *const server_;
  IProtocolManager *const manager_;
  const std::string pid_;
  std::atomic<bool> writesNothing_{false};
  std::mutex foldersMutex_;  // guards folders_; held alone, for a look-up
  std::map<std::string, std::shared_ptr<OurFolder>> folders_;
  // Guards what is kept of items across folders, below. Taken after a
  // folder's lock where both are held, never before one.
  std::mutex mutex_;
  std::set<std::string> live_;
  // Temporaries whose removal failed during this object's life.
  std::set<std::string> failed_;
  // Old files that could not be put back under their names (aside id ->
  // target id): removed only once a new file stands under the name.
  std::map<std::string, std::string> keptAside_;
  // A reading of the server's clock (seconds) and the steady time it was taken.
  bool clockRead_ = false;
  int64_t serverClock_ = 0;
  std::chrono::steady_clock::time_point clockTakenAt_;
  // The probes of ours that may stand on the server, by mark.
  std::map<std::string, ProbeRecord> probes_;
  // Files of ours said to stay in rows of the run, with the host's id of
  // their folder.
  std::map<std::string, std::string> said_;
  // Attempts cut while their bytes were on the way (its own lock).
  CutAttempts cutAttempts_;
};

}  // namespace ftp
