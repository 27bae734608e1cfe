#include "tests/plugins_pebblefold/pebblefold_fixture.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

const PebblefoldLibrary &PebblefoldLibrary::Get() {
  static const PebblefoldLibrary lib = [] {
    PebblefoldLibrary l;
    const char *bin = std::getenv("QF_BIN_DIR");
    const std::string path = std::string(bin ? bin : ".") + "/libpebblefold.so";
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);  // stays loaded for the run
    if (!handle) return l;
    l.GetProtocol = reinterpret_cast<PFN_GetProtocol>(dlsym(handle, "GetProtocol"));
    l.BindLogger = reinterpret_cast<PFN_BindLogger>(dlsym(handle, "BindLogger"));
    l.UnbindLogger = reinterpret_cast<PFN_UnbindLogger>(dlsym(handle, "UnbindLogger"));
    l.GetSupportProtocol =
        reinterpret_cast<PFN_GetSupportProtocol>(dlsym(handle, "GetSupportProtocol"));
    l.FreeP = reinterpret_cast<PFN_FreeP>(dlsym(handle, "FreeP"));
    l.GetAuthType = reinterpret_cast<PFN_GetAuthType>(dlsym(handle, "GetAuthType"));
    l.GetAuthFields = reinterpret_cast<PFN_GetAuthFields>(dlsym(handle, "GetAuthFields"));
    l.GetOptFields = reinterpret_cast<PFN_GetOptFields>(dlsym(handle, "GetOptFields"));
    l.BindAsyncQ = reinterpret_cast<PFN_BindAsyncQ>(dlsym(handle, "BindAsyncQ"));
    l.GetProtocolVersion =
        reinterpret_cast<PFN_GetProtocolVersion>(dlsym(handle, "GetProtocolVersion"));
    return l;
  }();
  return lib;
}

const _FS_FILE_V2 *CollectingList::Find(const std::string &name) const {
  for (const auto &e : entries)
    if (e.filename == name) return &e;
  return nullptr;
}

std::vector<std::string> CollectingList::Names() const {
  std::vector<std::string> names;
  for (const auto &e : entries) names.push_back(e.filename);
  std::sort(names.begin(), names.end());
  return names;
}

int MemorySink::OnData(uint64_t offset, const void *data, uint32_t len, uint32_t *written) {
  calls.emplace_back(offset, len);
  bytes.append(static_cast<const char *>(data), len);
  if (written) *written = len;
  if (after_call) after_call();
  return 0;
}

int TextSource::Read(_CACHE_READ *request) {
  ++reads;
  if (request->offset != served_) return 8;
  if (served_ >= fail_after) return 8;
  if (served_ >= dry_after) {
    request->count = 0;
    return 0;
  }
  size_t n = std::min<size_t>(request->capacity, text_.size() - served_);
  n = std::min(n, fail_after - served_);
  n = std::min(n, dry_after - served_);
  std::memcpy(request->buffer, text_.data() + served_, n);
  request->count = static_cast<uint32_t>(n);
  served_ += n;
  return 0;
}

int ProgressLog::Record(uint64_t total, uint64_t done, double, void *user) {
  static_cast<ProgressLog *>(user)->calls.emplace_back(total, done);
  return 0;
}

std::shared_ptr<_FS_HANDLE> MakeHandle(int32_t state, ProgressLog *progress) {
  auto handle = std::make_shared<_FS_HANDLE>();
  handle->state = state;
  if (progress) {
    handle->progress = &ProgressLog::Record;
    handle->user = progress;
  }
  return handle;
}

void PebblefoldTest::SetUp() {
  ASSERT_NE(lib_.GetProtocol, nullptr) << "libpebblefold.so not found in QF_BIN_DIR";
  lib_.BindLogger(&log_);
  IProtocol_V2 *object = nullptr;
  ASSERT_TRUE(lib_.GetProtocol("", nullptr, &object));
  fs_.reset(object);
}

void PebblefoldTest::TearDown() {
  fs_.reset();
  lib_.UnbindLogger();
}

std::string PebblefoldTest::WriteFile(const std::string &relative, const std::string &content) const {
  const std::string path = dir_ / relative;
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

std::string PebblefoldTest::ReadFileText(const std::string &path) const {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool PebblefoldTest::Exists(const std::string &path) const {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}
