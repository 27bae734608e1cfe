// Writes onto a name that may hold a file already: a server may store
// such a write under a name of its own (one that keeps every file it holds
// numbers the new one) and answer as if the name got it. A write is done
// only once its own name holds it: the folder's listing before and after
// the first such write there, and where that cannot tell, the bytes of the
// name and of each new file of the written size, show which way the server
// goes and which file is ours. Only a file that can be nothing else is
// taken for ours.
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
  std::map<std::string, std::pair<int64_t, std::string>> before;  // name -> size, time
  int listResult = SUCCESS;
  for (const _FS_FILE_V2 &entry : RawEntries(folder, &listed, &listResult))
    if (!entry.IsFolder()) before[entry.filename] = {entry.size, entry.modtime};
  const std::string listFailure = PendingFailureText();
  const bool refusedWord = listResult == FAILED && LastRequestAnswered();
  NoteFailureText(pending);
  if (!listed && refusedWord) {
    // A folder the server will not list: the write stands as answered.
    one.unlock();
    return SendFile(id, handle, source, size, logName, started);
  }
  if (!listed) {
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
  if (sent != SUCCESS) return sent;
  const std::string failure = PendingFailureText();
  const std::vector<_FS_FILE_V2> after = RawEntries(folder, &listed);
  NoteFailureText(failure);
  const std::string name = LastName(id);
  // New files of the written size named after it (or such a file that
  // changed since): the server's copy of ours may be among them, and so
  // may another client's.
  std::vector<_FS_FILE_V2> candidates;
  const _FS_FILE_V2 *named = nullptr;  // the name's own entry after the write
  for (const _FS_FILE_V2 &entry : after) {
    if (entry.filename == name && !entry.IsFolder()) named = &entry;
    const auto was = before.find(entry.filename);
    const bool changed =
        was == before.end() || was->second != std::make_pair(entry.size, entry.modtime);
    if (MayBeCopyOf(entry, name, size) && changed && !Uploading(entry.id))
      candidates.push_back(entry);
  }
  // The name's own listed size tells that it did not take a write of
  // another size: nothing of it is read back.
  const bool otherSize = listed && named && named->size >= 0 && named->size != size;
  if (listed && named && !otherSize && candidates.empty()) {
    // Nothing new beside it, and the name shows the written size: the
    // name took the write.
    ours_.NoteOverwriteIn(folder, OurFiles::Overwrite::kInPlace);
    return sent;
  }
  if (!otherSize) {
    // The name's bytes tell whether it took the write where its size
    // cannot (a same-size write within the listing's minute shows as
    // before), read only until they show they are not the written ones.
    BytesDigest held;
    const int read = DigestOf(id, &held, &digested.Digest());
    NoteFailureText(failure);
    const auto was = before.find(name);
    const bool nameChanged =
        named && (was == before.end() || was->second != std::make_pair(named->size, named->modtime));
    if (read == SUCCESS && held == digested.Digest() && (candidates.empty() || nameChanged)) {
      ours_.NoteOverwriteIn(folder, OurFiles::Overwrite::kInPlace);
      return sent;
    }
    if (read == SUCCESS && held == digested.Digest()) {
      // The name holds the written bytes, but it may have held them before
      // (the same file written again): only a new file holding them too
      // tells where the server put the write. The name holds the file
      // either way.
      return SameBytesWrittenAgain(id, size, candidates, digested.Digest(), sent);
    }
    if (read != SUCCESS) {
      WriteLog(FrameLogger(), LOG_ERROR,
               "[PROTOCOL  ] %s id: [%s] : the name could not be read back to tell whether it "
               "took the write",
               "Protocol::Upload", id.c_str());
      // A copy the server may have made of it stays until it can be told,
      // and is said while it stays.
      NoteFailureText(
          "the server answered the write, but whether this name holds it could not be told: "
          "reading it back failed" +
          (candidates.empty()
               ? std::string(", so no file the server made is removed")
               : "; " + ours_.NoteUntold(id, size, IdsOf(candidates), false)));
      return FILE_WRITE_FAILED;
    }
  }
  // The name holds other bytes: the server stored ours elsewhere.
  *elsewhere = true;
  ours_.NoteOverwriteIn(folder, OurFiles::Overwrite::kElsewhere);
  std::vector<const _FS_FILE_V2 *> ours, untold;
  for (const _FS_FILE_V2 &entry : candidates) {
    BytesDigest bytes;
    const int copy = DigestOf(entry.id, &bytes, &digested.Digest());
    if (copy != SUCCESS)
      untold.push_back(&entry);
    else if (bytes == digested.Digest())
      ours.push_back(&entry);
  }
  NoteFailureText(failure);
  if (ours.size() == 1 && untold.empty()) {
    const _FS_FILE_V2 &copy = *ours.front();
    WriteLog(FrameLogger(), LOG_ERROR,
             "[PROTOCOL  ] %s id: [%s] : the server stored the write as [%s], the name holds "
             "the file it held",
             "Protocol::Upload", id.c_str(), copy.id.c_str());
    std::string reply;
    const bool gone = ours_.StoredCopyFound(copy.id, size, &reply);
    NoteFailureText("the server stored the file as \"" + NameFromServer(copy.filename, Charset()) +
                    "\" and kept the file of this name as it was" +
                    (gone ? " (that copy of ours was removed again)" : ""));
    return ACCESS_DENIED;
  }
  // More than one file could hold ours, or none shows it: nothing is
  // removed, and what could not be told is said, in this run and in later
  // ones while those files stay.
  std::vector<const _FS_FILE_V2 *> kept = ours.empty() ? untold : ours;
  if (!ours.empty()) kept.insert(kept.end(), untold.begin(), untold.end());
  std::vector<std::string> ids;
  for (const _FS_FILE_V2 *entry : kept) ids.push_back(entry->id);
  WriteLog(FrameLogger(), LOG_ERROR,
           "[PROTOCOL  ] %s id: [%s] : the server stored the write under a name of its own, "
           "which of its new files is ours cannot be told (%zu)",
           "Protocol::Upload", id.c_str(), ids.size());
  NoteFailureText(ours_.NoteUntold(id, size, ids, true) +
                  "; the file of this name was kept as it was");
  return ACCESS_DENIED;
}

int Protocol::SameBytesWrittenAgain(const std::string &id, int64_t size,
                                    const std::vector<_FS_FILE_V2> &candidates,
                                    const BytesDigest &written, int sent) {
  const std::string folder = ParentId(id);
  const std::string failure = PendingFailureText();
  std::vector<std::string> ours, untold;
  for (const _FS_FILE_V2 &entry : candidates) {
    BytesDigest bytes;
    const int copy = DigestOf(entry.id, &bytes, &written);
    if (copy != SUCCESS)
      untold.push_back(entry.id);
    else if (bytes == written)
      ours.push_back(entry.id);
  }
  NoteFailureText(failure);
  if (ours.empty() && untold.empty()) {
    // None of the new files holds the write: the name took it.
    ours_.NoteOverwriteIn(folder, OurFiles::Overwrite::kInPlace);
    return sent;
  }
  if (ours.empty()) {
    // Whether the server wrote over the name or made one of these cannot
    // be told: the folder's way stays to be learnt, and they are said.
    ours_.NoteUntold(id, size, untold, false);
    NoteFailureText(failure);
    return sent;
  }
  // A new file holds the written bytes: the server stored the write there,
  // and the name held them already.
  ours_.NoteOverwriteIn(folder, OurFiles::Overwrite::kElsewhere);
  if (ours.size() == 1 && untold.empty()) {
    WriteLog(FrameLogger(), LOG_WARNING,
             "[PROTOCOL  ] %s id: [%s] : the server stored the write as [%s], the name held "
             "these bytes already",
             "Protocol::Upload", id.c_str(), ours.front().c_str());
    std::string reply;
    ours_.StoredCopyFound(ours.front(), size, &reply);
  } else {
    ours.insert(ours.end(), untold.begin(), untold.end());
    ours_.NoteUntold(id, size, ours, true);
  }
  NoteFailureText(failure);
  return sent;
}

}  // namespace ftp
