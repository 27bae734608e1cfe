/*
 * Backs PebblefoldTest: the plug-in is found through QF_BIN_DIR and loaded once per program, each
 * test gets a new protocol object whose library is bound to a memory logger, and two doubles
 * record download chunks or serve upload bytes on a script. SetUp needs the exports loaded before
 * it creates the object, and TearDown releases the object before it unbinds the logger.
 */
#include "tests/plugins_pebblefold/pebblefold_fixture.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

std::string PebblefoldPath() {
  const char *bin = std::getenv("QF_BIN_DIR");
  // An unset or empty variable falls back to the current folder.
  return std::string(bin && *bin ? bin : ".") + "/libpebblefold.so";
}

const PluginExports &Pebblefold() {
  // A function-local static loads once, on first use; the error text is dropped, and SetUp's check
  // on GetProtocol reports a failed load.
  static const PluginExports exports = [] {
    PluginExports e;
    std::string error;
    LoadPlugin(PebblefoldPath(), &e, &error);
    return e;
  }();
  return exports;
}

std::vector<std::string> SortedNames(const RecordingFileList &list) {
  std::vector<std::string> names;
  for (const auto &e : list.Entries()) names.push_back(e.filename);
  std::sort(names.begin(), names.end());
  return names;
}

int ChunkSink::OnData(uint64_t offset, const void *data, uint32_t len, uint32_t *written) {
  calls.emplace_back(offset, len);
  bytes.append(static_cast<const char *>(data), len);
  // Every byte is reported as taken; after_call runs last, so a hook sees the current call already
  // recorded.
  if (written) *written = len;
  if (after_call) after_call();
  return 0;
}

int ScriptedSource::Read(_CACHE_READ *request) {
  ++reads;
  // Fails with 8 on any gap or repeat in offsets, or once fail_after bytes have been served.
  if (request->offset != served_ || served_ >= fail_after) return 8;
  if (served_ >= dry_after) {
    request->count = 0;
    return 0;
  }
  // The chunk is capped by capacity, the text left and the distance to either limit, e.g. capacity
  // 1000 with dry_after 600 from offset 0 serves 600, then the next call gets count 0.
  size_t n = std::min<size_t>(request->capacity, text_.size() - served_);
  n = std::min({n, fail_after - served_, dry_after - served_});
  std::memcpy(request->buffer, text_.data() + served_, n);
  request->count = static_cast<uint32_t>(n);
  served_ += n;
  return 0;
}

void PebblefoldTest::SetUp() {
  ASSERT_NE(lib_.GetProtocol, nullptr) << PebblefoldPath() << " did not load";
  lib_.BindLogger(&log_);
  fs_ = NewObject();
  ASSERT_TRUE(fs_);
}

void PebblefoldTest::TearDown() {
  // The object is released first, so anything it logs while being released still reaches log_.
  fs_.reset();
  if (lib_.UnbindLogger) lib_.UnbindLogger();
}

ProtocolPtr PebblefoldTest::NewObject(IProtocolManager *manager) const {
  IProtocol_V2 *object = nullptr;
  // An empty name is passed; a missing export or a false result gives a null pointer that callers
  // assert on.
  if (!lib_.GetProtocol || !lib_.GetProtocol("", manager, &object)) return nullptr;
  return ProtocolPtr(object);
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
  // lstat, so a dangling link still counts as existing.
  return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> PebblefoldTest::Names(const std::string &id) const {
  RecordingFileList list;
  EXPECT_EQ(fs_->GetFileList(id.c_str(), &list, nullptr), 0) << id;
  return SortedNames(list);
}
