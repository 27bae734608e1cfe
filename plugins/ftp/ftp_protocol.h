#pragma once
// The protocol object of the ftp and sftp plug-ins: FTP, explicit and
// implicit FTPS, and SFTP servers through libcurl (SFTP item attributes
// through libssh2). What a connection speaks is decided by the scheme of the
// server URL given to Connect. Ids are "/" and the path below the URL's root
// path, "" and "/" the root, always in UTF-8: a name the server keeps in
// other bytes takes its IdName in ids (of two that show alike, one its
// TwinIdName), and a command names the bytes the folder's listing showed
// behind it (listed_ids.h); an item made here gets the id its folder's
// listing gives it, never another item's. Inside, operations work
// on server paths, the same path in the server's bytes. Names in records
// are UTF-8 (charset.h says how each is read and written); a name that a
// folder's last listing showed is written back in the bytes it was listed
// in, so a write to it reaches that very item.
//
// Outside texts never change a command: an id or name holding CR, LF or NUL
// is refused with 23 (and the reason) before anything is sent, and so is a
// new item name that is empty, "." or ".." or holds "/". On FTP a name with
// any other control character is refused alike: no transfer URL can name it,
// so it could never be read or listed again.
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "contract/protocol.h"
#include "plugins/ftp/charset.h"
#include "plugins/ftp/command_text.h"
#include "plugins/ftp/command_channel.h"
#include "plugins/ftp/connection_pool.h"
#include "plugins/ftp/ftp_variant.h"
#include "plugins/ftp/glob_safe_path.h"
#include "plugins/ftp/listed_ids.h"
#include "plugins/ftp/listed_links.h"
#include "plugins/ftp/listed_names.h"
#include "plugins/ftp/listing_answer.h"
#include "plugins/ftp/our_files.h"
#include "plugins/ftp/self_entries.h"
#include "plugins/ftp/settings.h"

namespace ftp {

class BytesDigest;

class Protocol final : public IProtocol_V2, private OurFilesServer {
 public:
  // Registers with `manager` (may be null) under the variant's identity.
  Protocol(const FtpVariant &variant, const char *name, IProtocolManager *manager);

  // Destroys the object and its pool (idle connections say QUIT). Once.
  void Release() override;
  // The server URL, root path and "/" (caller-buffer rule, *len set): 0 or 3.
  int GetDisplayName(char *buf, int *len) override;
  // The quota callback's figures when it answers, else the stored ones: 0.
  int GetQuota(uint64_t *total, uint64_t *second) override;
  // Stores both figures: 0.
  int SetQuota(uint64_t total, uint64_t second) override;
  // The static protocol id text: 0.
  int GetProtocolName(const char **out) override;
  // Lists the folder into `list` (MLSD when the server took the MLST options,
  // else LIST -a or LIST; SFTP: the entries with their attributes): 0; 1
  // when the listing fails, also when the answer holds no entry from a
  // server that shows "." and ".." in every folder it can read, or only the
  // folder's own line where a listing from within shows it cannot be read
  // (the folder cannot be read; the reason says so); 17 when such an answer
  // comes for a folder its parent does not list; 23 with the reason for an
  // id the server cannot be asked for. Lines no reader understands are skipped and
  // logged, but for the rest of a name holding a line break whose first part
  // shows as another entry's name (taken into that name; an empty line after
  // such an entry, which a name ending in CR leaves, too); an entry line
  // that ends where its name begins names an entry beginning with a line
  // break, the next line its rest unless that is an entry of its own. An
  // entry no id can name apart from another (two of one name, or a twin
  // whose "%XX" form is listed too) is handed on with an id every operation
  // refuses with 23 and the reason. A link comes as what it leads to (a file with that
  // file's size and times, or a folder); one that leads nowhere the server
  // can read, or back to a folder the walk is already inside (its own, one
  // that holds it, one the walk came through by the ids' prefixes), as a
  // file of no size with an id every operation refuses with 23 and the
  // reason (only links cost commands of their own); so does an MLSD folder
  // entry whose "unique" fact is that of such a folder or of one holding
  // the top (a server showing a link as the folder it leads to; where its
  // listings name no folder of their own, the facts of the top and of the
  // folders above it are asked once, one MLST each). Where the server
  // answers PWD with the path through the links, a link leads where its
  // text says from where the walk knows its folder to be. Our temporary
  // files and old files kept aside are left out: a temporary is removed
  // when stale, an old file kept aside only once its name holds a file
  // again; when any stays, the folder is reported to the manager
  // (kLeftoverFolderKey), each one whose removal the server refused with
  // its words to that removal (kLeftoverRefusedKey), and a file an upload
  // wrote straight to its name and was cut as an incomplete copy
  // (kLeftoverIncompleteKey). A folder of a name probe's form
  // (IsNameProbeForm) is left out only while its own listing shows it
  // empty and it is no link (one listing each); it is removed only where a
  // note shows this object or an earlier run made it. Nothing of ours is
  // written to read the server's clock in a folder that refuses removals
  // (OurFiles). Any thread.
  int GetFileList(const char *id, IFileList *list, char **extra) override;
  // Nothing to report: 0.
  int GetChanges(IFileChanges *sink, char **extra) override;
  // 0 only for an existing item, with filename, attr, size and the times
  // filled whatever was preset; 17 when it does not exist; 1 when it cannot
  // be looked up (a root found unreadable with the reason); 23 unsafe id
  // (and one that names no item apart from another). A file only its folder
  // can name gets its time from MDTM sent there. A root whose folder above
  // does not list it under its name (a server keeping it otherwise) is 17.
  // A link is looked up as what it leads to (17 when it leads nowhere).
  // Any thread.
  int GetFileInfo(const char *id, _FS_FILE_V2 *out, char **extra) override;
  // As Move.
  int Rename(const char *id, const char *target, _FS_FILE_V2 *out, char **extra) override;
  // Moves id into the folder `target` as out->filename (RNFR/RNTO, SFTP
  // rename): its new record (0), 4 when either path is the root, 22 refused,
  // 9 failed, 23 bad name (also one the server takes for another file, one
  // the target folder's listing shows for two items, a folder on the way
  // its parent does not list under its name or lists for two items, a new
  // name beginning RNTO's argument with a blank the server does not keep or
  // whose end it stores otherwise, or when no id can name the moved item
  // apart from another).
  // Any thread.
  int Move(const char *id, const char *target, _FS_FILE_V2 *out, char **extra) override;
  // out->attr = 2, then Move.
  int MoveDir(const char *id, const char *target, _FS_FILE_V2 *out, char **extra) override;
  // Creates entry->filename in parent: the new folder's record (0), 22
  // refused, 5 failed (also when it exists), 23 bad name (also one the
  // parent's listing shows for two items, a folder on the way that the
  // listing of the folder above shows for two items, or when the
  // server made it under another name: that folder is removed, when the
  // parent's name is not listed as it is, when MKD's argument would begin
  // with a blank the server does not keep or the server stores the name's
  // end otherwise (nothing is sent), or no id names it apart, or a name of
  // our name probes' form), 1 for the root.
  int CreateDirectoryW(const char *parent, _FS_FILE_V2 *entry, char **extra) override;
  // DELE / rm: 0 or 1; 23 unsafe id.
  int Delete(const char *id, char **extra) override;
  // RMD / rmdir of an empty folder: 0 or 1; 23 unsafe id.
  int DeleteDirectory(const char *id, char **extra) override;
  // Hands `length` bytes from `offset` to the sink in 64 KiB chunks at their
  // offsets: 0; 11 cancelled; 8 failed or the file ended short (what came is
  // handed on first); 0 at once for a length of 0; 23 for an id no command
  // may name, whatever the length. Download threads.
  int Read(const char *id, uint64_t offset, uint64_t length, std::shared_ptr<_FS_HANDLE> handle,
           IFetchCallback *sink, char **extra) override;
  // Stores file->size bytes from `source` as file->filename in parent: sent
  // to a temporary name in the folder (written over a file of ours there
  // whose removal was refused, where there is one) and renamed over the
  // target once all arrived (the old file stays until then, moved aside
  // where the server will not rename over it; failures remove the
  // temporary, and one that cannot be removed, or an old file kept aside,
  // is reported to the manager with the server's words to its removal,
  // kLeftoverRefusedKey; an attempt cut while its bytes were on the way is
  // reported with its note, kLeftoverNoteKey, and looked at by name in later
  // host listings). Where the folder refuses renames (found now, or told by
  // a kept temporary's note) the file goes straight to its name, noted once
  // its first byte is asked for; a failure there where a cut copy of ours
  // stands under the name says the copy is incomplete and how much of it
  // is there.
  // The stored record (0); 11 cancelled; 9 failed, short or failing source;
  // 22 refused, also when the server refuses this one name or will not let
  // this one file be replaced (the reason says which; the old file stays),
  // or where a file would go straight to a name that is a link (it would
  // be written to what the link leads to: the folder's listing shows it
  // so, or, listed with MLSD, a LIST asked then; 9 when that LIST fails);
  // 23 bad name, also a name of our temporaries' form, or when the server
  // stored the file under another name (found by looking the name up after
  // storing; the stray file of ours is removed), or when nothing is sent:
  // the server takes the name for another file, a folder on the way is not
  // listed under its name, the folder's listing shows two items under the
  // name (one name in two encodings) or the listing of the folder above a
  // folder on the way shows two items under that folder's name, a command
  // would begin its argument with a blank that the server does not keep
  // (or was not seen to keep), or the server stores the name's end
  // (blanks, control characters) otherwise (both learned once per sign-in
  // from a folder of ours, made and removed), or the folder would keep that
  // folder of ours (it could not be removed there once); 23 too when no id
  // can name the stored file apart from another (it stays); 13 when not
  // even our own temporary can be renamed in this folder (the next try, and
  // later uploads into this folder, go straight to the name; other folders
  // keep the temporary). A server that confirms the transfer but holds another
  // size gives 9 too (checked before the old file goes). Worker threads.
  int Upload(const char *parent, std::shared_ptr<_FS_HANDLE> handle, ICacheIO *source,
             _FS_FILE_V2 *file, int flag, char **extra) override;
  // Sets the modification time (the six numbers of modtime; 4 when it does
  // not hold them): MFMT; without MFMT "MDTM <time> <name>" where the server
  // takes it (proven by the first time read back), else 6; SFTP through the
  // item's attributes (lasttime as the access time). 0 with out->modtime and
  // lasttime set, 1 failed.
  int SetFileTime(const char *id, std::string crtime, std::string lasttime, std::string modtime,
                  _FS_FILE_V2 *out, char **extra) override;
  // "option_fields" (charset, use_server_time, proxy_*), "speedlimit", and the
  // local keys "ca_file", "known_hosts", "local_charset"; keys in any case;
  // others ignored: 0; 6001 for option fields that are not JSON.
  int SetOpt(const char *key, const char *value) override;
  // Stores "pid" with the manager: 0; the buffer is not touched.
  int GetCredential(char *buf, int *len) override;
  // 0x20, 0x120 or 0x920 on FTP; 0x121 or 0x921 on SFTP.
  uint32_t GetCapabilities() override;
  void SetQuotaCallback(void *user, FS_QUOTA_CALLBACK fn) override;
  // free(p); null allowed.
  void FreeMem(void *p) override;
  // Reads the sign-in fields and signs in (explicit FTPS first, then implicit
  // after a general failure): 0; 22 refused (also a changed SSH host key);
  // 18 unreachable; 1 other failures; 6001 not JSON.
  int Connect(IProtocolAuth *auth, const char *authjson) override;
  // 0.
  int Reserved(void *a, void *b) override;
  // The empty root id: 0 and *len = 0; 3 without room for its NUL; 22 for a
  // null length.
  int GetRootId(char *buf, unsigned *len) override;

  // Whether the server announced MFMT at the last Connect.
  bool MfmtSupported() const { return mfmt_.load(); }
  // Whether listings of this object are read in the DOS header form.
  bool DosMode() const { return dosMode_.load(); }

 private:
  ~Protocol();

  std::shared_ptr<ConnectionPool> Pool() const;
  // A signed-in connection from the current pool (kept in *pool, which takes
  // it back); null without a pool or when the connection has no handle.
  // `sessionOnly`: for work through the SFTP session alone, a new one is
  // not signed in with libcurl (ConnectionPool::Acquire).
  std::shared_ptr<Connection> Lend(std::shared_ptr<ConnectionPool> *pool, bool sessionOnly = false) const;
  // A connection lent for work through its SFTP session alone (in
  // *connection), and that session: null when there is none, *connection
  // too where no connection could be had (else the reason pending).
  SshStatSession *LendSftpSession(std::shared_ptr<ConnectionPool> *pool,
                                  std::shared_ptr<Connection> *connection) const;
  // How this server's names are read and new ones written: by the charset
  // option and, for Autodetect, whether the server speaks UTF-8.
  NameCharset Charset() const;
  // The bytes `name` is written in as an item of `folder`: those its last
  // listing showed it in, else a new name's (Charset). False, logged and
  // with the reason in *extra, when the local charset cannot hold it or
  // when that listing showed the name for two entries (either could be hit),
  // or the last listing of a folder above showed the name of the folder on
  // the way below it for two entries (memory alone: no command is sent).
  bool ServerName(const std::string &folder, const std::string &name, std::string *out,
                  char **extra) const;
  // True (logged, the reason in *extra) when `refusal`, the reason why
  // `text` cannot be used on this server, is not empty.
  bool Refuses(const char *operation, const std::string &text, const std::string &refusal,
               char **extra) const;
  // A listed name in UTF-8 (the server's bytes when they do not convert).
  std::string FromServer(const std::string &bytes) const;
  // The server path of `id` (one this object or an earlier one handed out):
  // each name in it that stands for other bytes (ListedIds) in those bytes.
  // A folder on the way that this object has not listed yet is listed
  // first; where that fails, the names stay as they are. ASCII ids cost
  // nothing.
  std::string ServerId(const std::string &id);
  // The id of the item at the server path `serverId`.
  std::string IdOf(const std::string &serverId) const;
  // The id of an item this object made as `name` (the server's bytes) in
  // `folder`, as the folder's listing gives it (listed again where the id
  // name stands for another item there): true when it leads back to this
  // item, false when it would name another.
  bool MadeId(const std::string &folder, const std::string &name, std::string *id);
  // MadeId, then the item's record (ItemInfo) with the id the host keeps:
  // ItemInfo's answer, or 23 (Unnamed) when no id names the item apart.
  int MadeRecord(const std::string &folder, const std::string &name, _FS_FILE_V2 *entry,
                 char **extra);
  // An item made as `item` that no id can name apart from another: logged,
  // the reason in *extra, 23.
  int Unnamed(const std::string &item, char **extra);
  std::string LocalCharset() const;
  void ReadConnectFields(const JsonObject &groups);
  int SignIn();
  // After a sign-in, from the server's FEAT answer: MFMT, and whether it
  // speaks UTF-8 (also when it refused "OPTS UTF8 ON").
  void ReadFeatures();
  // The MFMT probe: 1 when FEAT lists MFMT; *features = the FEAT answer.
  int SetFileTimeSupportMode(std::string *features);

  // Listing (GetFileList and the parent look-up of GetFileInfo) of the
  // folder at the server path `id`. Entries reach `list` with their server
  // paths as ids, or, `forHost`, with the ids the host keeps (IdOf), where
  // of two entries whose names show alike in ids one is skipped (logged):
  // the one a new file of that name would not replace. The host's entries
  // and the `wanted` one have their links resolved (ResolveLinks); other
  // listings show a link as a folder.
  int ListFolder(const std::string &id, IFileList *list, const std::string *wanted,
                 _FS_FILE_V2 *out, bool *found, bool forHost = false);
  // Whether `id` is listed with MLSD: the server took the MLST options and
  // the id holds no "[".
  bool ListsWithMlsd(const std::string &id) const;
  // The listing of a folder: MLSD (`mlsd`), else "LIST -a" (or a plain LIST
  // where the server refuses the option): 0 or 1.
  // `fromWithin`: a LIST is sent from within the folder.
  int ReadDir(const std::string &id, bool mlsd, ListingAnswer *answer, bool fromWithin = false);
  // One listing command: libcurl's code (the connection is given back also
  // when the server refused the command). A LIST of a folder whose path a
  // server could read as a pattern or options, or one asked `fromWithin`, is
  // sent from within the folder, without an argument; a folder the server
  // will not change into fails with its reply in the reason.
  CURLcode FetchListing(const std::string &id, ListCommand command, ListingAnswer *answer,
                        bool fromWithin = false);
  // One classic listing line into `record`; *isLink and *linkTarget (when
  // given) whether it shows a link and where the line says it leads.
  bool ApplyListLine(const std::string &line, _FS_FILE_V2 *record, bool *isLink = nullptr,
                     std::string *linkTarget = nullptr);
  // The entries of one FTP listing (names as the server sent them, no ids;
  // "." and ".." included) or of one SFTP folder with their attributes: 0;
  // 1 (also for an FTP folder found unreadable); 17 for an FTP folder its
  // parent does not list, where the answer (no entries, or a refused change
  // into it) could not tell. An answer that may be the folder's own line is
  // asked again from within the folder. The links among the entries go to
  // *links (when given), unresolved.
  int ParseListing(const std::string &id, std::vector<_FS_FILE_V2> *records,
                   ListingLinks *links = nullptr);
  void ReadListingLines(const std::string &id, const ListingAnswer &answer,
                        std::vector<_FS_FILE_V2> *records, ListingLinks *links = nullptr);
  int SftpListing(const std::string &id, std::vector<_FS_FILE_V2> *records, ListingLinks *links);
  // Where each link of the listing of `folder` (a server path) leads, asked
  // of the server for the links alone (only the `wanted` one when given): a
  // link to a file takes that file's size and times, a link to a folder
  // becomes that folder; one that leads nowhere the server can read, or
  // back to a folder the walk is already inside (LeadsBackOnWalk), goes
  // into *unfollowed with why (a file of no size, handed on with an id
  // every operation refuses).
  void ResolveLinks(const std::string &folder, std::vector<_FS_FILE_V2> *records,
                    const ListingLinks &links, const std::string *wanted,
                    std::map<const _FS_FILE_V2 *, UnnamedWhy> *unfollowed);
  LinkEnd FtpLinkEnd(const std::string &folder, const ListingLinks &links, const ListedLink &link,
                     _FS_FILE_V2 *record);
  LinkEnd SftpLinkEnd(const std::string &folder, _FS_FILE_V2 *record);
  // Whether the FTP server changes into the link `name` of `folder`: its
  // answers to PWD in the folder (*here) and in the link (*there), and (MLST)
  // the "unique" fact of the folder the link leads to ("" untold).
  // *answered false where the server gave no word (asked again already).
  bool ChangesIntoLink(const std::string &folder, const std::string &name, std::string *here,
                       std::string *there, std::string *unique, bool *answered);
  // Whether an MLSD link's "unique" fact is that of `folder` or of a folder
  // above it up to the root.
  bool UniqueOnOwnPath(const std::string &folder, const ListingLinks &links,
                       const std::string &unique);
  // The MLST "unique" fact of the folder at the server path `path` ("" when
  // the server does not tell), kept once asked or noted (NoteFolderFacts).
  std::string FolderUnique(const std::string &path);
  // What the host's listings taught of the folder `folder` (a server path):
  // the path the server gives of it with its links resolved (PWD within
  // it, SFTP realpath) and its "unique" fact; empty ones tell nothing.
  void NoteFolderFacts(const std::string &folder, const std::string &real,
                       const std::string &unique);
  // Whether a link (or a folder entry) in `folder` that leads to the
  // server's path `end` ("" untold), or to the folder of the "unique" fact
  // `unique` ("" untold), leads back to a folder the walk is already
  // inside: `folder` or one on the way to it (its ids' prefixes, which the
  // host walked through, links and all) or one holding the top, by what
  // NoteFolderFacts and FolderUnique kept: its path is, or holds, the end,
  // or its fact is the unique. No command.
  bool LeadsBackOnWalk(const std::string &folder, const std::string &end,
                       const std::string &unique);
  // Where the walk knows the folder `folder` to be on the server: the path
  // NoteFolderFacts kept of it, or of the nearest folder on the way to it
  // with the names below; `told` where none is kept; "" where the nearest
  // one kept is untold (NoteUntoldFolder).
  std::string WalkedPath(const std::string &folder, const std::string &told);
  // The host's walk reached `folder` through a link whose end the server
  // does not tell: where it and the folders below it are is untold.
  void NoteUntoldFolder(const std::string &folder);
  // Whether the FTP server changes into the path `path` as it stands;
  // *answered false where it gave no word (asked again already).
  bool ServerChangesInto(const std::string &path, bool *answered);
  // The "unique" facts of `folder` and of each folder on the way to it up
  // to the login folder that no listing told (FolderUnique: one MLST each,
  // once; none more once the server does not tell one).
  void LearnFactsOnWay(const std::string &folder);
  // The MLSD folder entries of the host's listing of `folder` that lead
  // back to a folder the walk is already inside, as a server shows a link
  // as the folder it leads to: into *unfollowed as links that lead back
  // (files of no size); the others' facts are kept for the folders below.
  void JudgeListedFolders(const std::string &folder, std::vector<_FS_FILE_V2> *records,
                          const ListingLinks &links,
                          std::map<const _FS_FILE_V2 *, UnnamedWhy> *unfollowed);
  // The names of the links that the host's last listing of `folder` showed,
  // kept; and whether `name` is one of them.
  void KeepLinkNames(const std::string &folder, const std::vector<_FS_FILE_V2> &records,
                     const ListingLinks &links);
  bool IsListedLink(const std::string &folder, const std::string &name);
  // Whether `name` in `folder` is a link, for a file about to be sent
  // straight to its name: the host's last listing says so, or, where the
  // folder is listed with MLSD (which a server may show links in as what
  // they lead to, or leave out), a "LIST" of the folder asked now shows it
  // as one (a link that leads nowhere too). *told is cleared (false) when
  // that LIST fails: nothing is known.
  bool NamesLink(const std::string &folder, const std::string &name, bool *told);
  // An FTP answer without entries: 0 for an empty folder; where the server
  // shows "." and ".." in every folder it can read, 17 (the reason pending)
  // when the parent's listing lacks the folder, else 1 (logged, the reason
  // pending). Nothing learnt yet: the folders above are listed until one
  // shows what this server lists.
  int JudgeEmptyListing(const std::string &id, const ListingAnswer &answer);
  // Whether the folder `id`, which an answer showed unreadable, is not
  // there after all: its parent's listing lacks it, or the parent is gone
  // too (the reason then says so); the root is looked up by its name in
  // the root path's parent. False (the reason pending kept) when the
  // parent holds it or cannot be read, and for the folder the server
  // starts in.
  bool IsGone(const std::string &id);
  // The folder's last name as the server writes it (for the root and the
  // folders above it, the root path's; "" for the folder the server starts
  // in).
  std::string OwnName(const std::string &id) const;
  // What this server's listings show of the answer's command, as the
  // command now in use for such a folder ("LIST -a" once the option proved
  // refused: a plain LIST).
  SelfEntries::Finding SelfEntriesOf(const ListingAnswer &answer) const;

  // Item information.
  // GetFileInfo of a server path (the record's id is that path).
  int ItemInfo(const std::string &item, _FS_FILE_V2 *entry, char **extra);
  int FtpGetInfo(const std::string &id, _FS_FILE_V2 *entry);
  // One command `verb` naming the item `id` as a server that expands paths
  // holding "~" takes it (from within its folder where needed): whether
  // the server took it, and *reply its last reply line; *answered (when
  // given) false where the server gave no word, even asked again.
  bool AskAbout(const std::string &id, const char *verb, std::string *reply,
                bool *answered = nullptr);
  // The times of the file `id`, which only its folder can name, from MDTM
  // sent from within that folder (to the second); left as they are when
  // the server does not tell.
  void ModifiedFromFolder(const std::string &id, _FS_FILE_V2 *entry);
  // *answered (when given) false where the server gave no word, even asked again.
  int SftpStat(const std::string &id, _FS_FILE_V2 *entry, bool *answered = nullptr);
  int InfoFromParentListing(const std::string &id, _FS_FILE_V2 *entry);
  int RootInfo(_FS_FILE_V2 *entry);

  // One command operation with no transfer (POSTQUOTE on a NOBODY perform):
  // libcurl's code; `release` gives the connection back also on failure,
  // unless the commands `changeFolder` (the connection then always goes:
  // libcurl would name later paths from the wrong folder); the server's
  // reply lines go to `replies` when given. `asking`: the commands only
  // look (SIZE, MDTM, CWD and PWD, MLST), so they are asked again while
  // the server gives no word (RunWithRetries).
  CURLcode RunCommands(const std::vector<std::string> &commands,
                       const std::function<void(CURLcode)> &logFailure, bool release = false,
                       bool changeFolder = false, std::string *replies = nullptr,
                       bool asking = false);
  // FTP commands naming paths, each named as a server that expands paths
  // holding "~" takes it as it stands (NameCommandPaths): RunCommands'
  // code; CURLE_URL_MALFORMAT (logged, with the reason) when they cannot be.
  CURLcode RunPathCommands(const std::vector<PathCommand> &commands,
                           const std::function<void(CURLcode)> &logFailure, bool release = false);
  // Why the FTP command path of `id` cannot be sent ("" when it can; SFTP
  // paths always can): it holds "~" and a pattern character in one part.
  std::string GlobRefusal(const std::string &id) const;
  // The URL of a transfer of `id`, the item named as a server that
  // expands paths holding "~" takes it as it stands: from within its
  // folder, that "CWD" in *changeInto as the pre-transfer command
  // (*leavesFolder: the connection goes afterwards). "" when it cannot be.
  std::string TransferUrl(Connection &connection, const std::string &id, CommandList *changeInto,
                          bool *leavesFolder);
  // A whole-file Read of `item` over SFTP, through the connection's SFTP
  // session to the end of the file the server tells: 0, 11 or 8.
  int ReadWholeSftp(const std::string &item, uint64_t length, const std::shared_ptr<_FS_HANDLE> &handle,
                    IFetchCallback *sink);
  // SendFile over SFTP, through the connection's SFTP session: done only
  // once the server acknowledged the close (a refused close fails with the
  // server's status, 9); 22 where it refused to make the file for this
  // account or name (*started stays false).
  int SendSftpFile(const std::string &id, const std::shared_ptr<_FS_HANDLE> &handle, ICacheIO *source,
                   int64_t size, const std::string &logName, bool *started);
  // Delete and DeleteDirectory: one DELE/RMD (rm/rmdir) command.
  int DeleteItem(const char *id, char **extra, bool folder, const char *operation);
  // One DELE/RMD (rm/rmdir) of `id`: libcurl's code.
  CURLcode RemoveItem(const std::string &id, bool folder,
                      const std::function<void(CURLcode)> &logFailure);
  // Removes a file (or an empty folder) whatever happens, for temporary and
  // partial uploads and stray items: whether the server did.
  bool DeleteQuietly(const std::string &id, bool folder = false);
  // What the keeping of our files (OurFiles) asks of the server.
  Removal RemoveOurs(const std::string &id, bool folder, std::string *reply) override;
  int LookAt(const std::string &id, _FS_FILE_V2 *record) override;
  bool ModifiedAt(const std::string &id, int64_t *modified) override;
  bool StoreEmpty(const std::string &id, const std::string &logName, bool *started) override;
  bool RenameOurs(const std::string &from, const std::string &to) override;
  std::string LoginFolder() override;
  std::string HostFolderId(const std::string &folder) override;
  std::string ShownName(const std::string &name) override;
  ProbeShape ProbeStanding(const std::string &folder, const std::string &mark,
                           std::string *id) override;
  // What the folder `id` of a name probe's form holds, by its own listing
  // (links are told apart by the listing of its folder): kProbeEmpty,
  // kProbeHolds, kProbeGone or kProbeUnread.
  ProbeShape ProbeShapeOf(const std::string &id);
  // The entries of a folder with the server's bytes as their names;
  // *result (when given) the listing's result.
  std::vector<_FS_FILE_V2> RawEntries(const std::string &folder, bool *listed, int *result = nullptr);
  // The names of a folder before an item is made whose name a server may
  // store under another (odd characters, blanks at the ends); `on` when
  // they were read.
  struct NameWatch {
    bool on = false;
    std::set<std::string> before;
  };
  void WatchNames(const std::string &folder, const std::string &name, NameWatch *watch);
  // Whether the server takes `name`, which the folder's listing (`watch`)
  // does not show, for an item that it holds under another name (a file
  // answers MDTM under it): writing to it would replace that item.
  bool TakesNameForAnother(const std::string &folder, const std::string &name,
                           const NameWatch &watch);
  // True when every name on the way to `folder` (the root path's last name
  // too) that a server may keep otherwise is listed as it is by the folder
  // above it; else false, logged and with the reason in *extra: commands
  // naming it would reach another folder. Folders found so stay known.
  bool FolderNamedAsListed(const std::string &folder, char **extra);
  // True when no write command of `sent` (commands sent together, naming
  // ids; STOR, RNTO and MKD write) is of a shape that the server stores
  // otherwise than sent: an argument that begins with a blank (unless the
  // server was seen to keep it), or a new name ending in blanks or holding
  // a control character (where the server was seen to store it otherwise);
  // else false, logged and with the reason in *extra: the item could land
  // on another item's name, so nothing is to be written.
  bool WritesNamesAsSent(const std::vector<std::vector<PathCommand>> &sent, char **extra);
  // How the server stores a new name of a shape (`key`): learned once per
  // sign-in from a folder of ours, `probe`, made by "MKD <probeArgument>"
  // (after `changeInto`, a CWD, when that is not empty) for a write into
  // `home`, and looked for in the listing of `folder` under its name or the
  // server's form of it, then removed again. It is noted before it is made
  // (OurFiles::ProbeMaking). Unknown (not kept) when it cannot be made.
  // A probe whose folder is not listed keeps the unknown verdict for the
  // sign-in (no more are made). Where its removal fails (by way of the
  // login folder too) it stays, told in a row with the server's words, and
  // while a probe of ours stays (this object's or an earlier run's) none is
  // made: kNameUnchecked.
  enum NameVerdict { kNameKept, kNameReplaced, kNameUnknown, kNameUnchecked };
  NameVerdict StoresNameAsSent(const std::string &key, const std::string &changeInto,
                               const std::string &probeArgument, const std::string &folder,
                               const std::string &probe, const std::string &home);
  // An item made as `name` in `folder` is not found under that name: logs,
  // sets the reason, removes the item of ours that came since under the
  // server's form of the name (a file of `size` bytes, or a folder): 23.
  int NotStoredUnderName(const std::string &folder, const std::string &name,
                         const NameWatch &watch, int64_t size, bool isFolder, char **extra);
  // Sends the source to `id`: 0, 11, 9, 22; *started once the server took
  // the upload command and the source was asked, on SFTP once it made the
  // file (the file may hold a part).
  int SendFile(const std::string &id, const std::shared_ptr<_FS_HANDLE> &handle,
               ICacheIO *source, int64_t size, const std::string &logName, bool *started);
  // The start of a Read or Upload: the speed limit, "TYPE I" (FTP) into
  // `binary` as the pre-transfer command, and the item's URL (answered, as
  // TransferUrl gives it).
  std::string PrepareTransfer(Connection &connection, const std::string &id, CommandList *binary,
                              CommandList *changeInto, bool *leavesFolder);
  // GetFileInfo of `id`, the parent's listing deciding (FTP) when the server
  // told no size: 0 with the record; 17 when nothing is there; else 1 or 23.
  int ItemRecord(const std::string &id, _FS_FILE_V2 *record);
  // The record of an uploaded file: 0 when the server holds `size` bytes;
  // 9 (logged, *cut set) when it kept another size; else GetFileInfo's answer.
  int StoredRecord(const std::string &id, int64_t size, _FS_FILE_V2 *stored, bool *cut);
  // One FTP command "<verb> <stamp> <path>" setting a time: 0 or 1.
  int FtpSetTime(const char *verb, const std::string &stamp, const std::string &item);
  // The MDTM form, proven on first use: 0, 1, 6 (the server does not take it).
  int MdtmSetTime(const std::string &stamp, const std::string &item, const std::string &modtime);
  int SftpSetTimes(const std::string &item, int64_t accessed, int64_t modified);
  // One rename (RNFR/RNTO, SFTP rename) that does not replace: libcurl's code.
  CURLcode RenameItem(const std::string &fromId, const std::string &toId,
                      const std::function<void(CURLcode)> &logFailure);
  // How an upload through a temporary went on: it ended (its result is the
  // upload's), the file stands under its name (the stored record follows),
  // or the folder takes files only straight to their names.
  enum class Through { kEnd, kTail, kDirect };
  // Sends `size` bytes of `source` for the name `name` (`targetId`) in
  // `folder` to a temporary there (written over a file of ours that stays
  // in the folder where there is one, else a fresh one) and puts it under
  // the name (ReplaceWith); *result the outcome, *stored and *cut as
  // StoredRecord gives them. A temporary done with is discarded; where the
  // folder refuses the rename of our own temporary the result is 13 (sent
  // again straight to the name).
  Through SendThroughTemporary(const std::string &folder, const std::string &name,
                               const std::string &targetId, const std::shared_ptr<_FS_HANDLE> &handle,
                               ICacheIO *source, int64_t size, _FS_FILE_V2 *stored, bool *cut,
                               int *result);
  // Whether the account may rename nothing in `folder`, shown by an empty
  // file of ours sent there for `name` and renamed to another of our
  // names (then removed): true when that rename was refused (noted, so
  // that uploads into the folder go straight to their names); false when
  // it was done or could not be shown. The failure text pending stays.
  bool RenamesRefusedShown(const std::string &folder, const std::string &name);
  // Files larger than this go through a temporary only once renames are
  // shown to work in their folder (RenamesRefusedShown), as a file refused
  // its rename is sent again, straight to its name. Smaller ones learn it
  // themselves: sending one twice costs less than the few commands of
  // learning, which every folder would pay.
  static constexpr int64_t kLearnedFirst = 4 << 20;
  // A failed write straight to `targetId`: where the file there is a copy
  // of ours that holds only part of the file (OurFiles::IncompleteCopy),
  // the failure's reason says so first. Returns `result`.
  int TellIncompleteCopy(const std::string &targetId, int result);
  // Puts the stored temporary *tempId under the target's name: 0. When the
  // server will not rename over the old file (SFTP never does), the old file
  // is moved aside under an aside name of ours first and removed only once
  // the new one is in place; put back when that fails (9), and kept under
  // the aside name when even that fails. The old file is never removed
  // before, nor (SFTP) moved before a rename of ours was done in the
  // folder (our temporary is renamed to another of our names first to show
  // it). A
  // refused rename says nothing about the account by itself:
  // RenameRightShown decides. On SFTP a refused rename that left the name
  // holding the temporary's file (a server linking the new name first, then
  // refused the unlink) is done: the temporary stays as a second name of
  // ours (discarded, said where it stays) and later uploads into the folder
  // go straight to their names. `stored` is the temporary's record. *tempId
  // is the temporary's name afterwards.
  int ReplaceWith(std::string *tempId, const std::string &targetId, const _FS_FILE_V2 &stored,
                  bool *refusedHere);
  // Renames our temporary *tempId to `movedId`, another name of ours in its
  // folder (*tempId becomes it): libcurl's code. On SFTP a refused one
  // whose new name stands all the same (left by a server linking the new
  // name first) has that name discarded as ours.
  CURLcode MoveOurTemporary(std::string *tempId, const std::string &movedId);
  // Sends `size` bytes of `source` onto `id` in `folder` as SendFile does,
  // where a file may stand under the name: in a folder whose server stores
  // a file written over another under a name of its own
  // (OurFiles::OverwriteIn) nothing is sent onto a name that holds one (22,
  // *elsewhere, the reason pending); a name whose look-up gets no word is
  // written nothing either (9, the reason pending). Where the folder's way
  // is not known yet, such a write (one at a time in the folder) has the
  // folder listed before and after it (nothing is sent where the first
  // listing gets no word from the server: 9; where the server refuses it,
  // the name's bytes alone decide), and `source` goes unwrapped (`noted` is
  // the source otherwise), its bytes digested. The name took the write
  // only where it shows it: its listing changed since and shows the
  // written size with nothing new of that size beside it, or it changed
  // and holds the written bytes; only that teaches the folder's way. A
  // name that holds the written bytes but shows as before held them
  // already: the write stands, and a new file holding them is the server's
  // copy of ours (TellCopy). Else the name did not get the write (22,
  // *elsewhere, the reason pending, TellCopy); where the listing after it
  // got no word, its copy is looked for by the next write onto the name
  // (SettleEarlierWrite). A name that cannot be read back: 9, nothing
  // removed. A write cut after its first bytes went out leaves *elsewhere
  // set where the name shows its old file still (or cannot be looked up):
  // that file is kept. Else SendFile's result.
  int SendOnto(const std::string &folder, const std::string &id,
               const std::shared_ptr<_FS_HANDLE> &handle, ICacheIO *source, ICacheIO *noted,
               int64_t size, const std::string &logName, bool *started, bool *elsewhere);
  // The new files `candidates` of a write of `written` bytes (`size`) onto
  // `id`, whose name kept its file (`nameKept`) or holds these bytes as it
  // may have before: the one holding them is the server's copy of ours
  // (removed, or said; the folder stores writes onto names elsewhere);
  // where more could be, or some cannot be read, none is removed and they
  // are said (OurFiles::NoteUntold). *stored: the server is known to have
  // stored it under a name of its own. The words for the write's failure.
  std::string TellCopy(const std::string &id, int64_t size,
                       const std::vector<_FS_FILE_V2> &candidates, const BytesDigest &written,
                       bool nameKept, bool *stored);
  // An earlier write onto `id` in `folder` whose end was not seen
  // (OurFiles::UnsettledWrite): its copy is looked for among the files
  // that came since (TellCopy); kept for a later look where the listing
  // gets no word.
  void SettleEarlierWrite(const std::string &folder, const std::string &id);
  // A write of `size` bytes onto `id` in `folder` was cut (`sent` the
  // digest of the bytes that went out), and the name kept its file: what
  // the server kept of it under a name of its own, among the files named
  // after it that came since `before` (name -> size, time), is told: a
  // whole copy as TellCopy tells it, parts (shorter) said as copies that
  // cannot be told (OurFiles::NoteUntold); named in the reason.
  void TellCutCopies(const std::string &folder, const std::string &id, int64_t size,
                     const std::map<std::string, std::pair<int64_t, std::string>> &before,
                     const BytesDigest &sent);
  // Whether the name `id` shows another file (size, time) than `was`, or
  // none; false where it cannot be looked up.
  bool NameChangedSince(const std::string &id, const _FS_FILE_V2 &was);
  // Whether an upload of this object writes to `id` now.
  bool Uploading(const std::string &id);
  // The digest of the bytes of the file `id` as the server sends them
  // (a look-up, asked again while the server gives no word): 0; 17 when
  // not there; 22 when the server refused; 1 without its word. Read
  // `against` a digest, the read stops (0) once the bytes show they are
  // not its stream: *digest is then of those bytes alone.
  int DigestOf(const std::string &id, BytesDigest *digest, const BytesDigest *against = nullptr);
  // A rename into `targetId`, or of the old file there, was refused (`why`,
  // and the server's `reply`). Our own temporary renamed to another of our
  // names in the same folder shows whether the account may rename there:
  // it may (*tempId then holds the new name): only this name or file is
  // refused, 22 with the reason. It may not: *refusedHere, 9. 9 also when the
  // rename fails otherwise.
  int RenameRightShown(std::string *tempId, const std::string &targetId, const std::string &why,
                       const std::string &reply, bool *refusedHere);

  const FtpVariant &variant_;
  std::string name_;
  IProtocolManager *const manager_;
  const std::string pid_;  // the id the manager gave this object ("" without one)
  Settings settings_;  // written by Connect and SetOpt before operations run
  std::atomic<uint64_t> quotaTotal_;
  std::atomic<uint64_t> quotaSecond_{0};
  std::atomic<int64_t> speedLimit_{0};
  mutable std::mutex mutex_;  // guards pool_ and the quota callback
  std::shared_ptr<ConnectionPool> pool_;
  void *quotaUser_ = nullptr;
  FS_QUOTA_CALLBACK quotaCallback_ = nullptr;
  ListedNames listedNames_;
  ListedIds listedIds_;
  std::atomic<bool> dosMode_{false};
  // Whether the server's listings show "." and "..". Found again after each Connect.
  SelfEntries selfEntries_;
  std::atomic<bool> mfmt_{false};
  // Whether the server takes "LIST -a": not known yet, taken, refused. Found
  // again after each Connect.
  enum : int { kListAllUnknown, kListAllTaken, kListAllRefused };
  std::atomic<int> listAll_{kListAllUnknown};
  // Whether a server without MFMT sets times with "MDTM <time> <name>".
  enum : int { kMdtmSetUnknown, kMdtmSetTaken, kMdtmSetRefused };
  std::atomic<int> mdtmSet_{kMdtmSetUnknown};
  // Folders whose names FolderNamedAsListed found listed as they are (its
  // own lock).
  std::mutex namedMutex_;
  std::set<std::string> namedFolders_;
  // What StoresNameAsSent learned since the last sign-in, by shape; its
  // own lock, held while it learns.
  std::mutex probesMutex_;
  std::map<std::string, NameVerdict> nameVerdicts_;
  // The files of ours that a run may leave on the server (its own lock).
  OurFiles ours_;
  // The targets of the uploads under way (its own lock).
  std::mutex uploadingMutex_;
  std::multiset<std::string> uploading_;
  std::mutex linksMutex_;  // guards the four below
  // The "unique" facts of folders (command path -> fact): asked with MLST
  // above links, or told by the host's listings (a folder's entry in its
  // parent's, its own "cdir" line, a link's folder from within).
  std::map<std::string, std::string> folderUniques_;
  // The paths the server gives of folders the host listed, links resolved
  // (command path -> path): PWD within them, SFTP realpath.
  std::map<std::string, std::string> folderReals_;
  // The names of the links each folder's last host listing showed (FolderKey).
  std::map<std::string, std::set<std::string>> folderLinks_;
  // Whether the server left a folder's "unique" fact untold (LearnFactsOnWay).
  bool factsUntold_ = false;
};

}  // namespace ftp
