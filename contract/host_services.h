#pragma once
// Sinks and host services that plug-ins call back into. Slot order is a binary
// contract; implementations add their own destructor after the listed slots.
#include <cstdint>

#include "contract/fs_records.h"

class IProtocol_V2;

// Listing sink of GetFileList: called once per entry on the listing thread.
class IFileList {
 public:
  virtual void Add(const _FS_FILE_V2 *entry) = 0;  // host copies; skips "." and ".."
 protected:
  ~IFileList() = default;
};

// Change sink of GetChanges (the host never calls GetChanges).
class IFileChanges {
 public:
  virtual void OnFileChanged(const char *parent, _FS_FILE_V2 *entry) = 0;
  virtual void OnFileRemoved(const char *parent, const char *name) = 0;
  virtual void OnFileChanged2(const char *parent, _FS_FILE_V2 *entry) = 0;  // same as slot 1
  virtual void OnFolderChanged(const char *path) = 0;
 protected:
  ~IFileChanges() = default;
};

// Download end of the copy pipe: Read hands each chunk in order. Blocks while
// the pipe is full; always returns 0 (cancellation is seen in the handle).
class IFetchCallback {
 public:
  virtual int OnData(uint64_t offset, const void *data, uint32_t len, uint32_t *written) = 0;
 protected:
  ~IFetchCallback() = default;
};

// Upload end of the copy pipe. Read blocks until bytes are buffered; count 0
// with result 0 = whole file delivered; 8 when cancelled or out of order.
class ICacheIO {
 public:
  virtual int Read(_CACHE_READ *request) = 0;
  virtual int Write(_CACHE_READ *chunk) = 0;  // host-internal; plug-ins never call it
 protected:
  ~ICacheIO() = default;
};

// Optional side of the copy pipe for plug-ins whose bytes live in local
// files: a plug-in that finds it on its IFetchCallback or ICacheIO (by
// dynamic_cast) may hand or take whole file ranges, and between two such
// plug-ins the kernel copies file to file without the bytes passing through
// either process buffer. A pipe without it is used through the slots above.
class ILocalFilePipe {
 public:
  // Source side, in place of OnData (thread of Read): hands the range
  // [offset, offset + len) of the open regular file fd, next in stream order.
  // Returns once the pipe holds or has passed on all of it: 0; 8 when fd
  // could not be read or ended early (errno tells why when set); 9 when the
  // copy was cancelled or the target stopped taking bytes.
  virtual int OnFile(uint64_t offset, int fd, uint64_t len) = 0;
  // Target side, in place of Read (thread of Upload): writes up to max of the
  // next bytes into fd at their own stream offset, which must equal the bytes
  // already delivered. 0 with *count > 0; 0 with *count 0 once the whole file
  // was delivered; 8 when cancelled, out of order or the source failed; 9 when
  // writing fd failed (errno tells why).
  virtual int ReadToFile(uint64_t offset, int fd, uint64_t max, uint64_t *count) = 0;
 protected:
  ~ILocalFilePipe() = default;
};

// Optional side of the copy pipe, found by dynamic_cast on the sink of a Read
// from offset 0: the Read is of the whole file, `length` being the size the
// file was listed with. What the storage holds counts, not that size: the
// plug-in asks for the whole item (never a range that ends at the listed
// size), whatever `length` is (0 included: a file listed empty is read too),
// and hands on at most `length` bytes. When the storage gives the file
// another length, by its own word before the body (a reply's length, the
// file's size as opened: the read stops there), by a body that goes on past
// `length` (counted to its end, those bytes not handed on) or by one that
// ends short where the transfer marks its end (not merely where a connection
// closed), the plug-in tells that length here and answers the Read with 8
// and a text naming both sizes. A size stated apart from the body, which the
// storage may keep from an earlier listing (an SFTP server's stat), is not
// such a word: the read goes on to the end the storage gives. A body that
// may have been cut, or that is only a part of the file (an HTTP 206 of
// another range), or that holds fewer or more bytes than its own range
// names (an HTTP 206 of the whole file with a short or empty body), is a
// failed read as ever, and tells no length. The host then copies the file
// again at the length told.
class IWholeFileSink {
 public:
  // The file's whole length as the storage gives it now. Thread of Read.
  virtual void OnFileLength(uint64_t length) = 0;
 protected:
  ~IWholeFileSink() = default;
};

// Identity and stored values of one protocol object. Any thread.
// The key under which a plug-in tells the host, through SetValue, why Connect
// failed (Connect has no extra text): "530 Login incorrect", "Could not
// resolve host: x". The host makes the key for the instance before Connect.
constexpr const char kLastErrorKey[] = "last_error";
// The key under which a plug-in tells the host, through SetValue (its pid,
// this key, folderId), during GetFileList of folderId or an Upload into it
// (the id exactly as the host passed it), that the folder holds a leftover
// of an upload (a temporary, an old file kept aside) that the listing hid,
// or a failed attempt left, and that could not be removed yet: the host
// lists that folder again on a later run, whether or not anything in it is
// to be copied. Any thread; several reports may come at once. Never a
// stored value.
constexpr const char kLeftoverFolderKey[] = "leftover_folder";
// The key under which a plug-in tells the host, through SetValue (its pid,
// this key, a JSON object {"folder": folderId, "note": text}), during
// GetFileList of folderId or an Upload into it, that the folder may hold
// something of ours that only the note (the plug-in's own text) lets it find
// again, such as the temporary of an upload attempt cut while its bytes were
// on the way, which a server may write back after its removal or leave out
// of listings. The host remembers the folder with the note, lists it on
// later runs and hands the note back (kLeftoverNotesOption), until a
// listing of the folder by an object that was handed it no longer reports
// it. Implies kLeftoverFolderKey. Any thread. Never a stored value.
constexpr const char kLeftoverNoteKey[] = "leftover_note";
// The key under which a plug-in tells the host, through SetValue (its pid,
// this key, a JSON object {"folder": folderId, "name": name, "reason":
// text}), during GetFileList of folderId or an Upload into it, that a file
// of ours there (`name`, as the plug-in would list it) stays because the
// server refused its removal, or did not show it gone (`reason`, the
// server's words to that file's own removal): the host shows it as a
// problem of the run, a row naming it in its folder with the reason. The
// object may add "kind": "aside" for an old file a replace kept aside (the
// user's former content), or "stored" for a copy of a file the server
// stored under that name, another than the one written to; without it the
// file is a temporary of ours. "kind": "gone" (the reason empty) says that
// a file so reported in this run stays no more (a later upload of the run
// wrote over it and put it under its name, or removed it): the host shows
// only the rows of what stays once the transfers are over. The plug-in
// reports the folder (kLeftoverFolderKey or kLeftoverNoteKey) too. Any
// thread. Never a stored value.
constexpr const char kLeftoverRefusedKey[] = "leftover_refused";
// The key under which a plug-in tells the host, through SetValue (its pid,
// this key, a JSON object {"folder": folderId, "name": name, "reason":
// text}), during GetFileList of folderId, that the file `name` there,
// which an earlier upload wrote straight under that name (the folder
// refused the temporary's rename), was cut off and holds only part of the
// file (`reason` says how much is there): the host shows it as a problem
// of the run, a row naming it, unless this run uploads that name again
// (whose own outcome then tells). The plug-in reports the folder with its
// note (kLeftoverNoteKey) too. Any thread. Never a stored value.
constexpr const char kLeftoverIncompleteKey[] = "leftover_incomplete";
// The option (SetOpt) through which the host hands the target's object, once
// signed in and before it lists any folder of the run, every note it keeps
// (kLeftoverNoteKey) as a JSON array of texts; only when it keeps any. A
// plug-in that keeps no notes ignores it.
constexpr const char kLeftoverNotesOption[] = "leftover_notes";
// The option (SetOpt) through which the host tells a run's object, before
// it signs in, which side of the run it serves: "source" (the run only
// reads from its storage, so the object writes nothing there of its own
// accord either, such as a file of its own that reads the server's clock)
// or "target". A plug-in that writes nothing of its own accord ignores it.
constexpr const char kRunSideOption[] = "run_side";

class IProtocolManager {
 public:
  // Keeps the identity ("pebblefold.dll_1.0.4.0"); writes a fresh {uuid} into
  // buf when buf and len are given: 3 when *len < 39, else 0; *len unchanged.
  virtual int SetName(const char *identity, char *buf, int *len) = 0;
  // Stores a text for the instance pid: 0.
  virtual int SetValue(const char *pid, const char *key, const char *value) = 0;
  // Copies the stored text with its zero: 0 and *len = text length; 1 when
  // absent; 3 when it does not fit in *len bytes (nothing written).
  virtual int GetValue(const char *pid, const char *key, char *buf, int *len) = 0;
 protected:
  ~IProtocolManager() = default;
};

// Tokens on demand: the host runs the storage's sign-in and answers a heap
// buffer of 65536 bytes with the token JSON, or null; FreeMem gives it back.
class IProtocolAuth {
 public:
  virtual char *ValidateCredentials(IProtocol_V2 *requester, const char *request) = 0;
  virtual void FreeMem(char *p) = 0;
 protected:
  ~IProtocolAuth() = default;
};

// Size of the token buffer that ValidateCredentials answers.
constexpr unsigned kTokenBufferSize = 65536;
