// Writes onto a name that may hold a file already: a server may store
// such a write under a name of its own (one that keeps every file it holds
// numbers the new one) and answer as if the name got it. A write is done
// only once its own name holds it: the folder's listing before and after
// the first such write there, and where that cannot tell, the bytes of the
// name and of each new file of the written size, show which way the server
// goes and which file is ours. Only a file that can be nothing else is
// taken for ours.
#include <functional>
#include <map>
#include <vector>

#include "common/aerror.h"
#include "common/http/failure_text.h"
#include "common/write_log.h"
#include "plugins/frame/frame_log.h"
#include "plugins/ftp/command_channel.h"
#include "plugins/ftp/ftp_protocol.h"
#include "plugins/ftp/server_path.h"
#include "plugins/ftp/server_word.h"
#include "plugins/ftp/written_bytes.h"

namespace ftp {
namespace {

// A read back, digested, and stopped where it shows it is not `against`.
struct DigestRead {
  BytesDigest *digest;
  const BytesDigest *against;
  bool differs = false;
};

size_t DigestBytes(char *data, size_t size, size_t count, void *context) {
  DigestRead *read = static_cast<DigestRead *>(context);
  read->digest->Add(data, size * count);
  if (read->against && !read->digest->MayBeStartOf(*read->against)) {
    read->differs = true;
    return 0;
  }
  return count;
}

// Whether `entry` may be the server's copy of a write of `size` bytes onto
// `name`: a file of that size named after it with more after it.
bool MayBeCopyOf(const _FS_FILE_V2 &entry, const std::string &name, int64_t size) {
  const std::string &stored = entry.filename;
  return !entry.IsFolder() && entry.size == size && stored.size() > name.size() &&
         stored.compare(0, name.size(), name) == 0;
}

// The ids of `entries`.
std::vector<std::string> IdsOf(const std::vector<_FS_FILE_V2> &entries) {
  std::vector<std::string> ids;
  for (const _FS_FILE_V2 &entry : entries) ids.push_back(entry.id);
  return ids;
}

// The files of a listing by the names the server sent: size and time.
using ListedFiles = std::map<std::string, std::pair<int64_t, std::string>>;

ListedFiles FilesOf(const std::vector<_FS_FILE_V2> &entries) {
  ListedFiles files;
  for (const _FS_FILE_V2 &entry : entries)
    if (!entry.IsFolder()) files[entry.filename] = {entry.size, entry.modtime};
  return files;
}

// Whether the listed file `entry` is not in `before`, or shows another size
// or time there.
bool CameSince(const _FS_FILE_V2 &entry, const ListedFiles &before) {
  const auto was = before.find(entry.filename);
  return was == before.end() || was->second != std::make_pair(entry.size, entry.modtime);
}

// The files of `after` that came since `before` and may be the server's
// copy of a write of `size` bytes onto `name` (MayBeCopyOf), but for those
// an upload writes now (`uploading`): a copy it stores is its own.
std::vector<_FS_FILE_V2> NewCopiesOf(const std::vector<_FS_FILE_V2> &after, const std::string &name,
                                     int64_t size, const ListedFiles &before,
                                     const std::function<bool(const std::string &)> &uploading) {
  std::vector<_FS_FILE_V2> copies;
  for (const _FS_FILE_V2 &entry : after)
    if (MayBeCopyOf(entry, name, size) && CameSince(entry, before) && !uploading(entry.id))
      copies.push_back(entry);
  return copies;
}

}  // namespace

bool Protocol::Uploading(const std::string &id) {
  std::lock_guard<std::mutex> lock(uploadingMutex_);
  return uploading_.count(id) > 0;
}

int Protocol::DigestOf(const std::string &id, BytesDigest *digest, const BytesDigest *against) {
  digest->Clear();
  std::shared_ptr<ConnectionPool> pool;
  auto connection = Lend(&pool);
  if (!connection) return FAILED;
  CURL *h = connection->Handle();
  CURLcode code;
  bool leavesFolder = false;
  DigestRead read{digest, against};
  {
    OptionReset reset(*connection);
    CommandList unused;
    const std::string url = TransferUrl(*connection, id, &unused, &leavesFolder);
    if (url.empty()) return FAILED;
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, DigestBytes);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, static_cast<void *>(&read));
    code = RunWithRetries(*connection, nullptr, [&] { digest->Clear(); });
  }
  WriteLog(FrameLogger(), LOG_MESSAGE, "[PROTOCOL  ] %s read back %llu bytes of [%s]%s",
           "Protocol::Upload", static_cast<unsigned long long>(digest->Size()), id.c_str(),
           read.differs ? ", not the bytes written" : "");
  // Stopped on purpose: its connection may be gone with it.
  if (code == CURLE_WRITE_ERROR && read.differs) return SUCCESS;
  if (code == CURLE_OK && !leavesFolder) pool->Release(connection);
  if (code == CURLE_OK) return SUCCESS;
  if (code == CURLE_REMOTE_FILE_NOT_FOUND) return FILE_NOT_FOUND;
  return IsServersWord(code) ? ACCESS_DENIED : FAILED;
}

int Protocol::SendOnto(const std::string &folder, const std::string &id,
                       const std::shared_ptr<_FS_HANDLE> &handle, ICacheIO *source,
                       ICacheIO *noted, int64_t size, const std::string &logName, bool *started,
                       bool *elsewhere) {
  *started = false;
  *elsewhere = false;
  if (ours_.OverwriteIn(folder) == OurFiles::Overwrite::kInPlace)
    return SendFile(id, handle, noted, size, logName, started);
  // Until the server's way is known in this folder, such writes into it go
  // one at a time: each learns from the one before. Writes into other
  // folders go on.
  std::unique_lock<std::mutex> one = ours_.LearnWritesOnto(folder);
  // A write onto this name whose end was not seen is looked for first: a
  // copy of it is no file of this write's, and it tells the folder's way.
  SettleEarlierWrite(folder, id);
  const OurFiles::Overwrite way = ours_.OverwriteIn(folder);
  const std::string pending = PendingFailureText();
  _FS_FILE_V2 there;
  NoteServersWord(true);
  const int looked = way == OurFiles::Overwrite::kInPlace ? FILE_NOT_FOUND : ItemRecord(id, &there);
  const bool answered = LastRequestAnswered();
  const std::string lookFailure = PendingFailureText();
  NoteFailureText(pending);
  if (looked != SUCCESS && looked != FILE_NOT_FOUND && !answered) {
    // No word on the name (asked again already): "nothing there" is no
    // guess to write on, where the server may number a file written onto
    // one that stands there.
    WriteLog(FrameLogger(), LOG_ERROR,
             "[PROTOCOL  ] %s id: [%s] : whether the name holds a file could not be looked up",
             "Protocol::Upload", id.c_str());
    NoteFailureText("whether the name holds a file could not be looked up on the server" +
                    (lookFailure.empty() ? std::string() : " (" + lookFailure + ")") +
                    ", so nothing is written");
    return FILE_WRITE_FAILED;
  }
  // A new name, or one the server refuses to look up: nothing to learn
  // (the write's own answer tells).
  if (looked != SUCCESS || there.IsFolder()) {
    one.unlock();
    return SendFile(id, handle, noted, size, logName, started);
  }
  if (way == OurFiles::Overwrite::kElsewhere) {
    *elsewhere = true;
    WriteLog(FrameLogger(), LOG_ERROR,
             "[PROTOCOL  ] %s id: [%s] : the server stores files written over others under "
             "names of its own here",
             "Protocol::Upload", id.c_str());
    // Copies of an earlier write onto it that cannot be told stay said.
    const std::string untold = ours_.UntoldFor(id);
    NoteFailureText(
        "the server stores a file written over another under a name of its own, keeping the "
        "file of this name as it is, so nothing is written" +
        (untold.empty() ? std::string() : "; " + untold));
    return ACCESS_DENIED;
  }
  bool listed = false;
  NoteServersWord(true);
  int listResult = SUCCESS;
  const ListedFiles before = FilesOf(RawEntries(folder, &listed, &listResult));
  const std::string listFailure = PendingFailureText();
  const bool refusedWord = listResult == FAILED && LastRequestAnswered();
  NoteFailureText(pending);
  if (!listed && !refusedWord) {
    // Without the folder's files before the write, no file the server
    // makes for it could be told from the others: nothing is written
    // until the server answers.
    WriteLog(FrameLogger(), LOG_ERROR,
             "[PROTOCOL  ] %s id: [%s] : the folder cannot be listed before a write onto a name",
             "Protocol::Upload", id.c_str());
    NoteFailureText("the folder's listing, which shows where the server puts a file written onto "
                    "a name that holds one, could not be read" +
                    (listFailure.empty() ? std::string() : " (" + listFailure + ")") +
                    ", so nothing is written");
    return FILE_WRITE_FAILED;
  }
  // Sent as it is (its bytes digested): noted as a write straight to its
  // name only once the server is known to write over in place.
  DigestedSource digested(source);
  const int sent = SendFile(id, handle, &digested, size, logName, started);
  if (sent != SUCCESS) {
    // Part of the file went out: the name lost its old file only where it
    // shows another since (the caller then removes what is left of ours
    // there); one that shows as before, or cannot be looked at, keeps it,
    // and what the server kept of the write under a name of its own is
    // told.
    if (*started) *elsewhere = !NameChangedSince(id, there);
    if (*elsewhere && listed) TellCutCopies(folder, id, size, before, digested.Digest());
    return sent;
  }
  if (!listed) {
    // A folder the server will not list: only the name's own bytes tell
    // whether it took the write; where they cannot be read (the server's
    // word), the write stands as answered.
    BytesDigest held;
    const std::string failure = PendingFailureText();
    const int read = DigestOf(id, &held, &digested.Digest());
    NoteFailureText(failure);
    if (read == ACCESS_DENIED || (read == SUCCESS && held == digested.Digest())) return sent;
    if (read != SUCCESS) {
      NoteFailureText("the server answered the write, but whether this name holds it could not "
                      "be told: reading it back failed");
      return FILE_WRITE_FAILED;
    }
    *elsewhere = true;
    NoteFailureText("the server stored the file under a name of its own and kept the file of this "
                    "name as it was; the folder cannot be listed, so that copy is not named");
    return ACCESS_DENIED;
  }
  const std::string failure = PendingFailureText();
  const std::vector<_FS_FILE_V2> after = RawEntries(folder, &listed);
  NoteFailureText(failure);
  const std::string name = LastName(id);
  const _FS_FILE_V2 *named = nullptr;  // the name's own entry after the write
  for (const _FS_FILE_V2 &entry : after)
    if (listed && entry.filename == name && !entry.IsFolder()) named = &entry;
  // New files of the written size named after it (or such a file that
  // changed since): the server's copy of ours may be among them, and so
  // may another client's.
  const std::vector<_FS_FILE_V2> candidates =
      listed ? NewCopiesOf(after, name, size, before, [this](const std::string &copy) {
        return Uploading(copy);
      })
             : std::vector<_FS_FILE_V2>();
  // The name's listing shows the write where it changed since the listing
  // before; one that shows as before (or a listing that got no word) shows
  // nothing, whatever bytes the name holds: it may have held them already.
  const bool nameChanged = named && CameSince(*named, before);
  // Its listed size tells that it did not take a write of another size:
  // nothing of it is read back.
  const bool otherSize = named && named->size >= 0 && named->size != size;
  if (nameChanged && !otherSize && candidates.empty()) {
    ours_.NoteOverwriteIn(folder, OurFiles::Overwrite::kInPlace);
    return sent;
  }
  bool nameHolds = false;
  if (!otherSize) {
    // The name's bytes tell whether it holds the write where its listing
    // cannot (a same-size write within the listing's minute shows as
    // before, another client's file may have come beside it), read only
    // until they show they are not the written ones.
    BytesDigest held;
    const int read = DigestOf(id, &held, &digested.Digest());
    NoteFailureText(failure);
    if (read != SUCCESS) {
      WriteLog(FrameLogger(), LOG_ERROR,
               "[PROTOCOL  ] %s id: [%s] : the name could not be read back to tell whether it "
               "took the write",
               "Protocol::Upload", id.c_str());
      if (!listed) ours_.NoteUnsettled(id, {size, digested.Digest(), before});
      // A copy the server may have made of it stays until it can be told,
      // and is said while it stays.
      const std::vector<std::string> ids = IdsOf(candidates);
      NoteFailureText(
          "the server answered the write, but whether this name holds it could not be told: "
          "reading it back failed" +
          (ids.empty() ? std::string(", so no file the server made is removed")
                       : "; " + ours_.NoteUntold(id, size, ids, false)));
      return FILE_WRITE_FAILED;
    }
    nameHolds = held == digested.Digest();
  }
  if (nameHolds && nameChanged) {
    // The name took the write: the new files beside it are another
    // client's.
    ours_.NoteOverwriteIn(folder, OurFiles::Overwrite::kInPlace);
    return sent;
  }
  if (nameHolds) {
    // The name holds the file, but it may have held these bytes before
    // (the same file written again): only a new file holding them too
    // tells where the server put the write, and where none does nothing
    // is learnt of the folder.
    if (!listed) {
      WriteLog(FrameLogger(), LOG_WARNING,
               "[PROTOCOL  ] %s id: [%s] : the name holds the file, where the server put the "
               "write is not seen (the folder's listing got no word)",
               "Protocol::Upload", id.c_str());
      return sent;
    }
    bool stored = false;
    TellCopy(id, size, candidates, digested.Digest(), false, &stored);
    NoteFailureText(failure);
    return sent;
  }
  // The name holds other bytes: the server stored ours elsewhere.
  *elsewhere = true;
  ours_.NoteOverwriteIn(folder, OurFiles::Overwrite::kElsewhere);
  if (!listed) {
    WriteLog(FrameLogger(), LOG_ERROR,
             "[PROTOCOL  ] %s id: [%s] : the server stored the write under a name of its own, "
             "the folder's listing that shows it got no word",
             "Protocol::Upload", id.c_str());
    ours_.NoteUnsettled(id, {size, digested.Digest(), before});
    NoteFailureText("the server stored the file under a name of its own and kept the file of this "
                    "name as it was; the folder's listing that would show that copy got no word "
                    "from the server, so a later try looks for it");
    return ACCESS_DENIED;
  }
  bool stored = false;
  NoteFailureText(TellCopy(id, size, candidates, digested.Digest(), true, &stored));
  return ACCESS_DENIED;
}

std::string Protocol::TellCopy(const std::string &id, int64_t size,
                               const std::vector<_FS_FILE_V2> &candidates,
                               const BytesDigest &written, bool nameKept, bool *stored) {
  const std::string failure = PendingFailureText();
  std::vector<const _FS_FILE_V2 *> ours, unread;
  for (const _FS_FILE_V2 &entry : candidates) {
    BytesDigest bytes;
    const int copy = DigestOf(entry.id, &bytes, &written);
    if (copy != SUCCESS)
      unread.push_back(&entry);
    else if (bytes == written)
      ours.push_back(&entry);
  }
  NoteFailureText(failure);
  *stored = nameKept || !ours.empty();
  if (ours.size() == 1 && unread.empty()) {
    // The one file holding the written bytes: the server's copy of ours.
    const _FS_FILE_V2 &copy = *ours.front();
    WriteLog(FrameLogger(), LOG_ERROR,
             "[PROTOCOL  ] %s id: [%s] : the server stored the write as [%s], the name holds "
             "the file it held",
             "Protocol::Upload", id.c_str(), copy.id.c_str());
    std::string reply;
    const bool gone = ours_.StoredCopyFound(copy.id, size, &reply);
    return "the server stored the file as \"" + NameFromServer(copy.filename, Charset()) +
           "\" and kept the file of this name as it was" +
           (gone ? " (that copy of ours was removed again)" : "");
  }
  if (ours.empty() && unread.empty()) {
    // Nothing new holds the write: where the name took it cannot be told
    // by this (it may have held the bytes before), and is not learnt.
    if (!nameKept) return std::string();
    return ours_.NoteUntold(id, size, {}, true) + "; the file of this name was kept as it was";
  }
  // More than one file could hold ours, or some cannot be read: nothing is
  // removed, and what could not be told is said, in this run and in later
  // ones while those files stay.
  std::vector<std::string> ids;
  for (const _FS_FILE_V2 *entry : ours) ids.push_back(entry->id);
  for (const _FS_FILE_V2 *entry : unread) ids.push_back(entry->id);
  WriteLog(FrameLogger(), LOG_ERROR,
           "[PROTOCOL  ] %s id: [%s] : the server may have stored the write under a name of its "
           "own, which of its new files is ours cannot be told (%zu)",
           "Protocol::Upload", id.c_str(), ids.size());
  return ours_.NoteUntold(id, size, ids, *stored) +
         (nameKept ? "; the file of this name was kept as it was" : "");
}

void Protocol::SettleEarlierWrite(const std::string &folder, const std::string &id) {
  OurFiles::UnsettledWrite write;
  if (!ours_.TakeUnsettled(id, &write)) return;
  const std::string failure = PendingFailureText();
  bool listed = false;
  const std::vector<_FS_FILE_V2> now = RawEntries(folder, &listed);
  NoteFailureText(failure);
  if (!listed) {
    ours_.NoteUnsettled(id, write);
    return;
  }
  const std::vector<_FS_FILE_V2> candidates =
      NewCopiesOf(now, LastName(id), write.size, write.before,
                  [this](const std::string &copy) { return Uploading(copy); });
  const _FS_FILE_V2 *named = nullptr;
  for (const _FS_FILE_V2 &entry : now)
    if (entry.filename == LastName(id) && !entry.IsFolder()) named = &entry;
  // Its name may have taken it: only a new file holding its bytes is a
  // copy of ours.
  const bool nameKept = named && !CameSince(*named, write.before);
  bool stored = false;
  TellCopy(id, write.size, candidates, write.digest, nameKept, &stored);
  NoteFailureText(failure);
}

void Protocol::TellCutCopies(const std::string &folder, const std::string &id, int64_t size,
                             const std::map<std::string, std::pair<int64_t, std::string>> &before,
                             const BytesDigest &sent) {
  const std::string failure = PendingFailureText();
  bool listed = false;
  const std::vector<_FS_FILE_V2> now = RawEntries(folder, &listed);
  NoteFailureText(failure);
  if (!listed) return;
  const std::string name = LastName(id);
  const auto uploading = [this](const std::string &copy) { return Uploading(copy); };
  // Every byte may have come before the cut: a whole copy holding the
  // bytes sent is ours, as after any write the name did not take.
  const std::vector<_FS_FILE_V2> whole = NewCopiesOf(now, name, size, before, uploading);
  if (!whole.empty()) {
    bool stored = false;
    const std::string words = sent.Size() == static_cast<uint64_t>(size)
                                  ? TellCopy(id, size, whole, sent, true, &stored)
                                  : ours_.NoteUntold(id, size, IdsOf(whole), true);
    NoteFailureText((failure.empty() ? std::string() : failure + "; ") + words);
    return;
  }
  // Parts: new files named after it with more after it, shorter than the
  // file. Those of one size are kept in mind (and said in later runs).
  std::vector<std::string> parts;
  int64_t partSize = -1;
  for (const _FS_FILE_V2 &entry : now) {
    const std::string &stored = entry.filename;
    if (entry.IsFolder() || entry.size < 0 || entry.size >= size || stored.size() <= name.size() ||
        stored.compare(0, name.size(), name) != 0 || !CameSince(entry, before) ||
        uploading(entry.id) || (partSize >= 0 && entry.size != partSize))
      continue;
    partSize = entry.size;
    parts.push_back(entry.id);
  }
  if (parts.empty()) return;
  WriteLog(FrameLogger(), LOG_ERROR,
           "[PROTOCOL  ] %s id: [%s] : the cut write left a part under a name of the server's (%zu)",
           "Protocol::Upload", id.c_str(), parts.size());
  NoteFailureText((failure.empty() ? std::string() : failure + "; ") +
                  "the file of this name was kept as it was; " +
                  ours_.NoteUntold(id, partSize, parts, true));
}

bool Protocol::NameChangedSince(const std::string &id, const _FS_FILE_V2 &was) {
  const std::string failure = PendingFailureText();
  _FS_FILE_V2 now;
  const int looked = ItemRecord(id, &now);
  NoteFailureText(failure);
  if (looked == FILE_NOT_FOUND) return true;
  if (looked != SUCCESS) {
    WriteLog(FrameLogger(), LOG_ERROR,
             "[PROTOCOL  ] %s id: [%s] : whether the cut write reached the name could not be "
             "looked up, its file is kept",
             "Protocol::Upload", id.c_str());
    return false;
  }
  const bool changed = now.size != was.size || now.modtime != was.modtime;
  if (!changed)
    WriteLog(FrameLogger(), LOG_WARNING,
             "[PROTOCOL  ] %s id: [%s] : the cut write did not reach the name, its file is kept",
             "Protocol::Upload", id.c_str());
  return changed;
}

}  // namespace ftp
