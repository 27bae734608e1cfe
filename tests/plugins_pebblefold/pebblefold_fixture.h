#pragma once
// Loads the built local-folder plug-in through its exports and gives tests a
// protocol object, a temporary folder and the sinks they feed it.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/contract/exports.h"
#include "tests/kit/memory_logger.h"
#include "tests/kit/temp_dir.h"

// The plug-in library, opened once per test program.
struct PebblefoldLibrary {
  PFN_GetProtocol GetProtocol = nullptr;
  PFN_BindLogger BindLogger = nullptr;
  PFN_UnbindLogger UnbindLogger = nullptr;
  PFN_GetSupportProtocol GetSupportProtocol = nullptr;
  PFN_FreeP FreeP = nullptr;
  PFN_GetAuthType GetAuthType = nullptr;
  PFN_GetAuthFields GetAuthFields = nullptr;
  PFN_GetOptFields GetOptFields = nullptr;
  PFN_BindAsyncQ BindAsyncQ = nullptr;
  PFN_GetProtocolVersion GetProtocolVersion = nullptr;

  static const PebblefoldLibrary &Get();
};

struct ReleaseProtocol {
  void operator()(IProtocol_V2 *p) const {
    if (p) p->Release();
  }
};
using ProtocolPtr = std::unique_ptr<IProtocol_V2, ReleaseProtocol>;

// A listing sink that keeps copies of every entry.
class CollectingList : public IFileList {
 public:
  void Add(const _FS_FILE_V2 *entry) override { entries.push_back(*entry); }
  const _FS_FILE_V2 *Find(const std::string &name) const;
  std::vector<std::string> Names() const;
  std::vector<_FS_FILE_V2> entries;
};

// A download sink that keeps the bytes and every call's offset and size.
class MemorySink : public IFetchCallback {
 public:
  int OnData(uint64_t offset, const void *data, uint32_t len, uint32_t *written) override;
  std::string bytes;
  std::vector<std::pair<uint64_t, uint32_t>> calls;
  std::function<void()> after_call;  // runs after each call, e.g. to cancel
};

// An upload source that serves a text, then fails or runs dry on demand.
class TextSource : public ICacheIO {
 public:
  explicit TextSource(std::string text) : text_(std::move(text)) {}
  int Read(_CACHE_READ *request) override;
  int Write(_CACHE_READ *) override { return 1; }
  size_t fail_after = SIZE_MAX;      // result 8 once this many bytes were served
  size_t dry_after = SIZE_MAX;       // count 0 once this many bytes were served
  int reads = 0;

 private:
  std::string text_;
  size_t served_ = 0;
};

// Progress calls recorded through _FS_HANDLE::progress.
struct ProgressLog {
  std::vector<std::pair<uint64_t, uint64_t>> calls;  // total, done
  static int Record(uint64_t total, uint64_t done, double speed, void *user);
};

std::shared_ptr<_FS_HANDLE> MakeHandle(int32_t state, ProgressLog *progress = nullptr);

class PebblefoldTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A file of the given content under the temporary folder.
  std::string WriteFile(const std::string &relative, const std::string &content) const;
  std::string ReadFileText(const std::string &path) const;
  bool Exists(const std::string &path) const;

  const PebblefoldLibrary &lib_ = PebblefoldLibrary::Get();
  MemoryLogger log_;
  TempDir dir_;
  ProtocolPtr fs_;
};
