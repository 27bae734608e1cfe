// Writes onto a name that may hold a file already: a server may store
// such a write under a name of its own (one that keeps every file it holds
// numbers the new one) and answer as if the name got it. A write is done
// only once its own name holds it: the folder's listing before and after
// the first such write there shows which way the server goes.
#include <map>

#include "common/aerror.h"
#include "common/http/failure_text.h"
#include "common/write_log.h"
#include "plugins/frame/frame_log.h"
#include "plugins/ftp/ftp_protocol.h"
#include "plugins/ftp/server_path.h"

namespace ftp {

bool Protocol::Uploading(const std::string &id) {
  std::lock_guard<std::mutex> lock(uploadingMutex_);
  return uploading_.count(id) > 0;
}

int Protocol::SendOnto(const std::string &folder, const std::string &id,
                       const std::shared_ptr<_FS_HANDLE> &handle, ICacheIO *source,
                       ICacheIO *noted, int64_t size, const std::string &logName, bool *started,
                       bool *elsewhere) {
  *started = false;
  *elsewhere = false;
  if (ours_.OverwriteIn(folder) == OurFiles::Overwrite::kInPlace)
    return SendFile(id, handle, noted, size, logName, started);
  // Until the server's way is known, such writes go one at a time: each
  // learns from the one before.
  std::unique_lock<std::mutex> one(overwriteMutex_);
  const OurFiles::Overwrite way = ours_.OverwriteIn(folder);
  const std::string pending = PendingFailureText();
  _FS_FILE_V2 there;
  const int looked = way == OurFiles::Overwrite::kInPlace ? FILE_NOT_FOUND : ItemRecord(id, &there);
  NoteFailureText(pending);
  // A new name, or one whose file the server did not tell: nothing to
  // learn (the write's own answer tells).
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
  std::map<std::string, std::pair<int64_t, std::string>> before;  // name -> size, time
  for (const _FS_FILE_V2 &entry : RawEntries(folder, &listed))
    if (!entry.IsFolder()) before[entry.filename] = {entry.size, entry.modtime};
  NoteFailureText(pending);
  // Sent as it is: noted as a write straight to its name only once the
  // server is known to write over in place.
  const int sent = SendFile(id, handle, source, size, logName, started);
  if (sent != SUCCESS || !listed) return sent;
  const std::string failure = PendingFailureText();
  const std::vector<_FS_FILE_V2> after = RawEntries(folder, &listed);
  NoteFailureText(failure);
  if (!listed) return sent;  // not told: the write stands as answered
  const std::string name = LastName(id);
  // A name that shows a file of the written size other than the one it
  // held took the write: the server writes in place, and a new file beside
  // it, however named, is not ours.
  const auto held = before.find(name);
  bool nameTookIt = false;
  for (const _FS_FILE_V2 &entry : after)
    if (entry.filename == name && !entry.IsFolder() && entry.size == size && held != before.end())
      nameTookIt = held->second != std::make_pair(entry.size, entry.modtime);
  for (const _FS_FILE_V2 &entry : nameTookIt ? std::vector<_FS_FILE_V2>() : after) {
    const std::string &stored = entry.filename;
    if (entry.IsFolder() || entry.size != size || before.count(stored) ||
        stored.size() <= name.size() || stored.compare(0, name.size(), name) != 0 ||
        Uploading(entry.id))
      continue;
    *elsewhere = true;
    WriteLog(FrameLogger(), LOG_ERROR,
             "[PROTOCOL  ] %s id: [%s] : the server stored the write as [%s], the name holds "
             "the file it held",
             "Protocol::Upload", id.c_str(), entry.id.c_str());
    std::string reply;
    const bool gone = ours_.StoredCopyFound(entry.id, size, &reply);
    NoteFailureText("the server stored the file as \"" + NameFromServer(stored, Charset()) +
                    "\" and kept the file of this name as it was" +
                    (gone ? " (that copy of ours was removed again)" : ""));
    return ACCESS_DENIED;
  }
  ours_.NoteOverwriteIn(folder, OurFiles::Overwrite::kInPlace);
  return sent;
}

}  // namespace ftp
