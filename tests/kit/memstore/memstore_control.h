#pragma once
// Test-side control of the memstore plug-in: seeds a named store, sets its
// fault hooks and inspects it, all through an ordinary protocol object of the
// loaded plug-in (SetOpt keys of memstore_keys.h, GetFileList, GetFileInfo,
// Read, GetCredential). The control object is marked "control": its own calls
// are never failed, delayed, hidden or counted, so it always sees the truth.
//
//   memstore::Control store("copy-test");        // store shared by name
//   store.AddFile("/src/a.txt", "hello");
//   store.FailUploads(2);
//   ... run the engine with both sides' option "store" = "copy-test" ...
//   EXPECT_EQ("hello", store.Contents("/dst/a.txt"));
//   EXPECT_EQ(3u, store.GetStats().uploads);
#include <cstdint>
#include <string>
#include <vector>

#include "contract/protocol.h"
#include "tests/kit/memstore/memstore_keys.h"

namespace memstore {

// The memstore .so this build made (QF_MEMSTORE_PATH), or
// $QF_TEST_PLUGIN_DIR/libmemstore.so when that is set.
std::string PluginPath();

// The store's counters (GetCredential's JSON).
struct Stats : Counters {
  std::string lastAuth;
  std::string Option(const std::string &key) const;  // last value set, "" when never
  std::vector<std::pair<std::string, std::string>> options;
};

class Control {
 public:
  // Loads the plug-in (kept loaded for the process: stores live inside it)
  // and binds a control object to `store`. Throws std::runtime_error when
  // the plug-in cannot be loaded.
  explicit Control(const std::string &store, const std::string &soPath = PluginPath());
  ~Control();
  Control(const Control &) = delete;
  Control &operator=(const Control &) = delete;

  const std::string &store() const { return store_; }
  // Any key of memstore_keys.h (or any other option).
  void Set(const std::string &key, const std::string &value);

  // Seeding (parents are made as needed).
  void Reset();
  void AddFolder(const std::string &id);
  void AddFile(const std::string &id, const std::string &bytes, const std::string &modtime = "");
  // folder/<prefix><i><suffix> for i < count, `size` bytes of GeneratedByte(seed + i, offset).
  void Generate(const std::string &folder, uint64_t count, uint64_t size, uint64_t seed = 1,
                const std::string &prefix = "file", const std::string &suffix = ".bin",
                const std::string &modtime = "");
  // The bytes Generate gives file i of `seed`.
  static std::string GeneratedBytes(uint64_t size, uint64_t seed);

  // Faults.
  void FailUploads(int n) { Set(kOptFailUploads, std::to_string(n)); }
  void RetryUploads(int n) { Set(kOptRetryUploads, std::to_string(n)); }
  void FailReads(int n) { Set(kOptFailReads, std::to_string(n)); }
  void FailListings(int n) { Set(kOptFailLists, std::to_string(n)); }
  void FailListingOf(const std::string &id) { Set(kOptFailListOf, id); }
  void FailConnects(int n) { Set(kOptFailConnects, std::to_string(n)); }
  // Every Connect fails with `code`, telling `reason` ("" code 0 clears).
  void FailConnectsWith(int code, const std::string &reason) {
    Set(kOptConnectError, code ? std::to_string(code) + " " + reason : std::string());
  }
  void DelayPerChunk(int ms) { Set(kOptDelay, std::to_string(ms)); }
  void DelayListings(int ms) { Set(kOptListDelay, std::to_string(ms)); }
  void ChunkSize(uint32_t bytes) { Set(kOptChunk, std::to_string(bytes)); }
  void DropModTime(const std::string &idOrStar) { Set(kOptNoModTime, idOrStar); }
  void ListNegativeSize(const std::string &id) { Set(kOptNegativeSize, id); }
  // Listings and GetFileInfo give the file `id` this size; its bytes stay.
  void ListSize(const std::string &id, uint64_t size) { Set(kOptListSize, id + "\t" + std::to_string(size)); }
  // Every read of `id` first adds a byte to it ("" stops).
  void GrowOnRead(const std::string &id) { Set(kOptGrowOnRead, id); }
  // Every read hands on `bytes` more than asked, whatever the rule (0 stops).
  void ReadExtra(uint32_t bytes) { Set(kOptReadExtra, std::to_string(bytes)); }
  // Listings name the item `id` so (its id stays the same).
  void ListAs(const std::string &id, const std::string &name) { Set(kOptListAs, id + "\t" + name); }
  void MissingRoot(const std::string &id = kRootId) { Set(kOptMissingRoot, id); }
  void FailInfo(int code) { Set(kOptFailInfo, std::to_string(code)); }
  void RequireAuth(const std::string &text) { Set(kOptRequireAuth, text); }
  void FileTimesUnsupported(bool on) { Set(kOptNoFileTime, on ? "1" : "0"); }
  void Capabilities(uint32_t mask) { Set(kOptCapabilities, std::to_string(mask)); }
  // Listings of folder `id` report a leftover of an upload in it ("" stops all).
  void LeftoverIn(const std::string &id) { Set(kOptLeftoverIn, id); }
  // Uploads that FailUploads fails report a leftover in their folder.
  void FailedUploadsLeave(bool on) { Set(kOptFailedUploadLeaves, on ? "1" : "0"); }

  // Inspection.
  bool Exists(const std::string &id);
  // The record of an id; false when missing.
  bool Info(const std::string &id, _FS_FILE_V2 *out);
  // The entries of a folder (empty when it is missing).
  std::vector<_FS_FILE_V2> List(const std::string &id);
  // The whole file; throws std::runtime_error when it cannot be read.
  std::string Contents(const std::string &id);
  Stats GetStats();

  // The control object itself, for calls the helpers above do not cover.
  IProtocol_V2 *object() const { return object_; }

 private:
  std::string store_;
  IProtocol_V2 *object_ = nullptr;
};

}  // namespace memstore
