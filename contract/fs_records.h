#pragma once
// Records that cross the plug-in boundary. Field order, widths and the string
// and shared-pointer types are a binary contract between the host and every
// plug-in: all are built with the same compiler and standard library.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

// Attribute bits of _FS_FILE_V2::attr.
enum : uint32_t { FS_ATTR_FILE = 1, FS_ATTR_FOLDER = 2 };

// One item of a storage, filled by the plug-in, read by the host.
struct _FS_FILE_V2 {
  std::string id;         // the storage's own identifier (path or item id)
  uint32_t attr = 0;      // 1 file, 2 folder
  int64_t size = 0;       // bytes, 0 for folders
  std::string crtime;     // ISO-8601 UTC texts
  std::string lasttime;
  std::string modtime;
  std::string filename;   // last path component
  std::shared_ptr<void> data;       // plug-in private, handed back in _FS_HANDLE::data
  std::deque<std::string> parents;  // parent ids where the plug-in reports them

  bool IsFolder() const { return (attr & FS_ATTR_FOLDER) != 0; }
  // Empties the texts and drops the private data; attr and size stay.
  void Clear() {
    id.clear();
    crtime.clear();
    lasttime.clear();
    modtime.clear();
    filename.clear();
    data.reset();
    parents.clear();
  }
};

// Progress of one transfer: total length, bytes done, bytes per second, user.
typedef int (*FS_PROGRESS)(uint64_t total, uint64_t done, double speed, void *user);

// Transfer states.
enum : int32_t { FS_STATE_DOWNLOAD = 1, FS_STATE_UPLOAD = 2, FS_STATE_CANCEL = 4 };

// The shared state of one transfer direction. The host cancels by raising the
// state above 3 from another thread; the plug-in tests it between chunks.
struct _FS_HANDLE {
  std::atomic<int32_t> state{0};
  uint64_t reserved = 0;
  void *data = nullptr;           // source item's _FS_FILE_V2::data on a download
  FS_PROGRESS progress = nullptr;
  void *user = nullptr;

  bool Cancelled() const { return state.load(std::memory_order_acquire) > 3; }
  void Cancel() { state.store(FS_STATE_CANCEL, std::memory_order_release); }
};

static_assert(sizeof(std::atomic<int32_t>) == 4 && alignof(std::atomic<int32_t>) == 4,
              "the transfer state must stay a plain aligned 32-bit value");
static_assert(offsetof(_FS_HANDLE, state) == 0, "_FS_HANDLE layout");
static_assert(offsetof(_FS_HANDLE, reserved) == 8, "_FS_HANDLE layout");
static_assert(offsetof(_FS_HANDLE, data) == 16, "_FS_HANDLE layout");
static_assert(offsetof(_FS_HANDLE, progress) == 24, "_FS_HANDLE layout");
static_assert(offsetof(_FS_HANDLE, user) == 32, "_FS_HANDLE layout");

// One block request of ICacheIO::Read. A plug-in may append private fields.
struct _CACHE_READ {
  void *buffer = nullptr;
  uint64_t offset = 0;    // must equal the bytes already taken
  uint32_t capacity = 0;  // bytes the buffer holds
  uint32_t count = 0;     // out: bytes delivered; 0 with result 0 = end of file
};

static_assert(offsetof(_CACHE_READ, buffer) == 0 && offsetof(_CACHE_READ, offset) == 8 &&
                  offsetof(_CACHE_READ, capacity) == 16 && offsetof(_CACHE_READ, count) == 20,
              "_CACHE_READ layout");
