#pragma once
// Loads the built local-folder plug-in through its exports and gives tests a
// protocol object, a temporary folder and the sinks they feed it. The shared
// contract doubles (RecordingFileList, ProgressLog, MakeHandle, ...) come
// from the conformance kit; the two here add what only these tests need.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/kit/conformance/contract_doubles.h"
#include "tests/kit/conformance/plugin_library.h"
#include "tests/kit/memory_logger.h"
#include "tests/kit/temp_dir.h"

// The path of the plug-in beside the program (env QF_BIN_DIR).
std::string PebblefoldPath();
// The plug-in's exports, loaded once per test program.
const PluginExports &Pebblefold();

struct ReleaseProtocol {
  void operator()(IProtocol_V2 *p) const {
    if (p) p->Release();
  }
};
using ProtocolPtr = std::unique_ptr<IProtocol_V2, ReleaseProtocol>;

// The file names of a listing, sorted.
std::vector<std::string> SortedNames(const RecordingFileList &list);

// A download sink that keeps the bytes and every call's offset and size, and
// runs a hook after each call (e.g. to cancel the transfer).
class ChunkSink : public IFetchCallback {
 public:
  int OnData(uint64_t offset, const void *data, uint32_t len, uint32_t *written) override;
  std::string bytes;
  std::vector<std::pair<uint64_t, uint32_t>> calls;
  std::function<void()> after_call;
};

// An upload source that serves a text, then fails (result 8) or runs dry
// (count 0) once a given number of bytes has been served.
class ScriptedSource : public ICacheIO {
 public:
  explicit ScriptedSource(std::string text) : text_(std::move(text)) {}
  int Read(_CACHE_READ *request) override;
  int Write(_CACHE_READ *) override { return 1; }
  size_t fail_after = SIZE_MAX;
  size_t dry_after = SIZE_MAX;
  int reads = 0;

 private:
  std::string text_;
  size_t served_ = 0;
};

class PebblefoldTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A new protocol object (with `manager`, may be null).
  ProtocolPtr NewObject(IProtocolManager *manager = nullptr) const;
  // A file of the given content under the temporary folder.
  std::string WriteFile(const std::string &relative, const std::string &content) const;
  std::string ReadFileText(const std::string &path) const;
  bool Exists(const std::string &path) const;
  // The sorted names of the folder `id`, asserting the listing succeeds.
  std::vector<std::string> Names(const std::string &id) const;

  const PluginExports &lib_ = Pebblefold();
  MemoryLogger log_;
  TempDir dir_;
  ProtocolPtr fs_;
};
