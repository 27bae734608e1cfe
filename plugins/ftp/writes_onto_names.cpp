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

size_t DigestBytes(char *data, size_t size, size_t count, void *digest) {
  static_cast<BytesDigest *>(digest)->Add(data, size * count);
  return count;
}

// Whether `entry` may be the server's copy of a write of `size` bytes onto
// `name`: a file of that size named after it with more after it.
bool MayBeCopyOf(const _FS_FILE_V2 &entry, const std::string &name, int64_t size) {
  const std::string &stored = entry.filename;
  return !entry.IsFolder() && entry.size == size && stored.size() > name.size() &&
         stored.compare(0, name.size(), name) == 0;
}

}  // namespace

bool Protocol::Uploading(const std::string &id) {
  std::lock_guard<std::mutex> lock(uploadingMutex_);
  return uploading_.count(id) > 0;
}

int Protocol::DigestOf(const std::string &id, BytesDigest *digest) {
  digest->Clear();
  std::shared_ptr<ConnectionPool> pool;
  auto connection = Lend(&pool);
  if (!connection) return FAILED;
  CURL *h = connection->Handle();
  CURLcode code;
  bool leavesFolder = false;
  {
    OptionReset reset(*connection);
    CommandList unused;
    const std::string url = TransferUrl(*connection, id, &unused, &leavesFolder);
    if (url.empty()) return FAILED;
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, DigestBytes);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, static_cast<void *>(digest));
    code = RunWithRetries(*connection, nullptr, [&] { digest->Clear(); });
  }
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
    NoteFailureText(
        "the server stores a file written over another under a name of its own, keeping the "
        "file of this name as it is, so nothing is written");
    return ACCESS_DENIED;
  }
  bool listed = false;
  NoteServersWord(true);
  std::map<std::string, std::pair<int64_t, std::string>> before;  // name -> size, time
  for (const _FS_FILE_V2 &entry : RawEntries(folder, &listed))
    if (!entry.IsFolder()) before[entry.filename] = {entry.size, entry.modtime};
  const std::string listFailure = PendingFailureText();
  NoteFailureText(pending);
  if (!listed && LastRequestAnswered()) {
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
  // New files of the written size named after it: the server's copy of
  // ours may be among them, and so may another client's.
  std::vector<_FS_FILE_V2> candidates;
  for (const _FS_FILE_V2 &entry : after)
    if (MayBeCopyOf(entry, name, size) && !before.count(entry.filename) && !Uploading(entry.id))
      candidates.push_back(entry);
  if (listed && candidates.empty()) {
    // Nothing new beside it: the name took the write.
    ours_.NoteOverwriteIn(folder, OurFiles::Overwrite::kInPlace);
    return sent;
  }
  // The name's bytes tell whether it took the write: its size and time
  // cannot (a same-size write within the listing's minute shows as before).
  BytesDigest held;
  const int read = DigestOf(id, &held);
  NoteFailureText(failure);
  if (read == SUCCESS && held == digested.Digest()) {
    ours_.NoteOverwriteIn(folder, OurFiles::Overwrite::kInPlace);
    return sent;
  }
  if (read != SUCCESS) {
    WriteLog(FrameLogger(), LOG_ERROR,
             "[PROTOCOL  ] %s id: [%s] : the name could not be read back to tell whether it took "
             "the write",
             "Protocol::Upload", id.c_str());
    NoteFailureText("the server answered the write, but whether this name holds it could not be "
                    "told: reading it back failed, so no file the server made is removed");
    return FILE_WRITE_FAILED;
  }
  // The name holds other bytes: the server stored ours elsewhere.
  *elsewhere = true;
  ours_.NoteOverwriteIn(folder, OurFiles::Overwrite::kElsewhere);
  std::vector<const _FS_FILE_V2 *> ours, untold;
  for (const _FS_FILE_V2 &entry : candidates) {
    BytesDigest bytes;
    const int copy = DigestOf(entry.id, &bytes);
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
  // removed, and the failure says what could not be told.
  std::vector<const _FS_FILE_V2 *> kept = ours.empty() ? untold : ours;
  if (!ours.empty()) kept.insert(kept.end(), untold.begin(), untold.end());
  std::string names;
  for (const _FS_FILE_V2 *entry : kept)
    names += (names.empty() ? "\"" : ", \"") + NameFromServer(entry->filename, Charset()) + "\"";
  WriteLog(FrameLogger(), LOG_ERROR,
           "[PROTOCOL  ] %s id: [%s] : the server stored the write under a name of its own, "
           "which of its new files is ours cannot be told: %s",
           "Protocol::Upload", id.c_str(), names.empty() ? "none found" : names.c_str());
  NoteFailureText(
      "the server stored the file under a name of its own and kept the file of this name as it "
      "was; " +
      (names.empty() ? std::string("no new file of its size shows which copy is ours, so none is "
                                   "removed")
                     : "which of " + names +
                           " is the copy of ours cannot be told (another client's file may be "
                           "among them), so none is removed"));
  return ACCESS_DENIED;
}

}  // namespace ftp
