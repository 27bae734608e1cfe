// The memstore object's transfers: Read into the host's sink, Upload from
// the host's source. Bytes move outside the store's lock.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/aerror.h"
#include "common/iso_time.h"
#include "common/whole_file_read.h"
#include "common/write_log.h"
#include "tests/kit/memstore/memstore_protocol.h"

namespace memstore {

namespace {
void Progress(const std::shared_ptr<_FS_HANDLE> &h, uint64_t total, uint64_t done) {
  if (h && h->progress) h->progress(total, done, 0, h->user);
}
bool Cancelled(const std::shared_ptr<_FS_HANDLE> &h) { return h && h->Cancelled(); }

// The file with one more byte, as one still being written.
Content Grown(const Content &content) {
  std::string bytes(content.size(), '\0');
  for (uint64_t at = 0; at < bytes.size(); at += 65536) {
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(65536, bytes.size() - at));
    content.CopyOut(at, n, &bytes[at]);
  }
  bytes += '+';
  return Content::FromBytes(std::move(bytes));
}
}  // namespace

void Protocol::SetReason(char **extra, const std::string &text) const {
  if (!extra) return;
  free(*extra);
  *extra = strdup(text.c_str());
}

void Protocol::Pause(int delayMs) const {
  if (delayMs > 0 && !control()) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
}

int Protocol::Read(const char *id, uint64_t offset, uint64_t length,
                   std::shared_ptr<_FS_HANDLE> handle, IFetchCallback *sink, char **extra) {
  try {
    SetExtra(extra, "Read");
    if (!id) return INVALID_PARAMETER;
    auto st = store();
    Content content;
    uint32_t chunk;
    int delay;
    bool fail = false;
    uint32_t extraBytes = 0;
    {
      std::lock_guard<std::mutex> lock(st->mutex);
      if (!control()) ++st->stats.reads;
      Node *n = st->Find(id, !control());
      if (!n || n->folder) return FILE_NOT_FOUND;
      if (length && !control() && !st->faults.growOnRead.empty() && st->faults.growOnRead == id)
        n->content = Grown(n->content);
      content = n->content;
      chunk = std::max<uint32_t>(1, st->faults.chunk);
      delay = st->faults.delayMs;
      if (length && !control()) {
        fail = Store::Fire(&st->faults.failReads);
        extraBytes = st->faults.readExtra;
      }
    }
    // No bytes asked: nothing to do, unless the whole file is read, which is
    // held to the file as stored whatever length was asked.
    if (NothingToRead(sink, offset, length)) return 0;
    if (!sink) return INVALID_PARAMETER;
    ActiveTransfer running(control() ? nullptr : st.get(), false);
    // A read of the whole file is held to the file as stored, not to the
    // length asked (the size a listing gave).
    IWholeFileSink *whole = extraBytes == 0 ? WholeFileSinkOf(sink, offset) : nullptr;
    if (whole && content.size() != length) {
      whole->OnFileLength(content.size());
      SetReason(extra, "the file holds " + std::to_string(content.size()) + " bytes, not the " +
                           std::to_string(length) + " asked for");
      return FILE_READ_FAILED;
    }
    // A range past the end is refused up front: the host asked for bytes the
    // file does not hold.
    if (offset > content.size() || length > content.size() - offset) return FILE_READ_FAILED;
    std::vector<char> buf(std::min<uint64_t>(chunk, length));
    uint64_t done = 0;
    while (done < length) {
      if (Cancelled(handle)) return READ_CANCELED;
      // A read fault hands over the first chunk (when there are more) and fails.
      if (fail && (done > 0 || length <= chunk)) return FILE_READ_FAILED;
      const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(chunk, length - done));
      content.CopyOut(offset + done, n, buf.data());
      uint32_t written = 0;
      sink->OnData(offset + done, buf.data(), n, &written);
      done += n;
      Progress(handle, length, done);
      Pause(delay);
    }
    if (extraBytes > 0) {
      // Bytes the caller never asked for, handed on as if they were asked.
      const std::string more(extraBytes, '#');
      uint32_t written = 0;
      sink->OnData(offset + length, more.data(), extraBytes, &written);
    }
    if (!control()) {
      std::lock_guard<std::mutex> lock(st->mutex);
      ++st->stats.readsOk;
    }
    return 0;
  } catch (AERROR e) {
    return e;
  } catch (...) {
    return FAILED;
  }
}

int Protocol::Upload(const char *parent, std::shared_ptr<_FS_HANDLE> handle, ICacheIO *source,
                     _FS_FILE_V2 *file, int, char **extra) {
  try {
    SetExtra(extra, "Upload");
    if (!parent || !source || !file || file->size < 0) return INVALID_PARAMETER;
    const std::string name = file->filename;
    if (!Tree::ValidName(name)) return INVALID_NAME;
    const uint64_t size = static_cast<uint64_t>(file->size);
    auto st = store();
    uint32_t chunk;
    int delay;
    int fault = 0;  // the result a fault gives after the first chunk
    bool leaves = false;  // a failed upload reports a leftover in its folder
    {
      std::lock_guard<std::mutex> lock(st->mutex);
      if (!control()) ++st->stats.uploads;
      Node *p = st->Find(parent, !control());
      if (!p) return FILE_NOT_FOUND;
      if (!p->folder) return INVALID_DIRECTORY;
      chunk = std::max<uint32_t>(1, st->faults.chunk);
      delay = st->faults.delayMs;
      if (!control()) {
        if (Store::Fire(&st->faults.failUploads)) {
          fault = FAILED;
          leaves = st->faults.failedUploadLeaves;
        } else if (Store::Fire(&st->faults.retryUploads))
          fault = RETRY_UPLOAD;
      }
    }
    WriteLog(Logger(), LOG_MESSAGE, "[PROTOCOL  ] Upload %s/%s", parent, name.c_str());
    ActiveTransfer running(control() ? nullptr : st.get(), true);
    struct LeftoverReport {
      bool on;
      IProtocolManager *manager;
      std::string pid, folder;
      ~LeftoverReport() {
        try {
          if (on && manager) manager->SetValue(pid.c_str(), kLeftoverFolderKey, folder.c_str());
        } catch (...) {
        }
      }
    } report{leaves, manager_, Pid(), parent};

    std::string data;
    data.reserve(std::min<uint64_t>(size, 256u << 20));  // grows past that as bytes come
    std::vector<char> buf(std::min<uint64_t>(chunk, std::max<uint64_t>(size, 1)));
    while (data.size() < size) {
      if (Cancelled(handle)) return READ_CANCELED;
      if (fault && !data.empty()) return fault;
      _CACHE_READ request;
      request.buffer = buf.data();
      request.offset = data.size();
      request.capacity = static_cast<uint32_t>(std::min<uint64_t>(buf.size(), size - data.size()));
      request.count = 0;
      if (source->Read(&request) != 0) return FAILED;
      // A source that ends early, or claims more than it was asked for, fails the file.
      if (request.count == 0 || request.count > request.capacity) return FAILED;
      data.append(buf.data(), request.count);
      Progress(handle, size, data.size());
      Pause(delay);
    }
    if (fault) return fault;

    std::lock_guard<std::mutex> lock(st->mutex);
    Node *p = st->Find(parent, !control());
    if (!p || !p->folder) return FILE_NOT_FOUND;  // removed meanwhile
    auto &slot = p->children[name];
    if (slot && slot->folder) return ACCESS_DENIED;
    const std::string now = CurrentIsoTime();
    auto node = std::make_unique<Node>();
    node->crtime = node->lasttime = node->modtime = now;
    node->content = Content::FromBytes(std::move(data));
    slot = std::move(node);
    if (!control()) ++st->stats.uploadsOk;
    const std::string id = Tree::Child(parent, name);
    FillRecord(id, *slot, st->DropModTime(id, !control()), file);
    return 0;
  } catch (AERROR e) {
    return e;
  } catch (...) {
    return FAILED;
  }
}

}  // namespace memstore
