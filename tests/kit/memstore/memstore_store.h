#pragma once
// One named in-memory storage: its tree, its fault hooks and its counters.
// Every protocol object bound to the same store name sees the same store;
// stores live until the process ends (or "reset" empties them).
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tests/kit/memstore/memstore_keys.h"
#include "tests/kit/memstore/memstore_tree.h"

namespace memstore {

// Misbehaviour on demand; counters count down as they fire.
struct Faults {
  int failUploads = 0;
  int retryUploads = 0;
  int failReads = 0;
  int failLists = 0;
  int failConnects = 0;
  std::string connectError;  // "<code> <reason>": every Connect fails so
  std::string failListOf;   // listings of this id fail
  std::string noModTime;    // id whose modtime is reported empty, "*" for all
  std::string negativeSize;  // id listed with the size -1
  std::vector<std::pair<std::string, uint64_t>> listSize;  // id listed with the size
  std::string growOnRead;   // id that grows by a byte at every read
  uint32_t readExtra = 0;   // bytes every read hands on past the asked length
  std::vector<std::pair<std::string, std::string>> listAs;  // id listed under the name
  std::string missingRoot;  // this id and everything below it are invisible
  int failInfo = 0;         // every GetFileInfo gives it, without a reason
  bool noFileTime = false;  // SetFileTime gives 6
  int delayMs = 0;          // per chunk
  int listDelayMs = 0;      // before each listing
  uint32_t chunk = kDefaultChunk;
  std::string requireAuth;  // Connect needs this text when not empty
  uint32_t capabilities = 0;
  std::vector<std::string> leftoverIn;  // folders whose listings report a leftover
  bool failedUploadLeaves = false;      // a failed upload reports its folder's leftover
};

// What the store was asked to do (control objects are not counted).
struct StoreCounts : Counters {
  uint64_t activeUploads = 0, activeReads = 0;  // transfers running now
  std::string lastAuth;
  std::map<std::string, std::string> options;  // last value of every key set (lower case)
};

class Store {
 public:
  explicit Store(std::string name);

  const std::string &name() const { return name_; }

  // Guards everything below.
  std::mutex mutex;
  Tree tree;
  Faults faults;
  StoreCounts stats;

  // Counts one down when it is above 0: true when the fault fires. Locked by the caller.
  static bool Fire(int *counter);
  // The id (or one of its parents) is hidden by the missing-root fault. Locked by the caller.
  bool Hidden(const std::string &id) const;
  // The id's modification time is to be left out (only when faults apply:
  // control objects see the truth). Locked by the caller.
  bool DropModTime(const std::string &id, bool faultsApply) const;
  // The listing reports this file's size as -1 (a plug-in gone wrong).
  bool NegativeSize(const std::string &id, bool faultsApply) const;
  // The size a listing gives this file instead of its own, or null.
  const uint64_t *ListedSize(const std::string &id, bool faultsApply) const;
  // The name a listing gives this id instead of its own, or null.
  const std::string *ListedName(const std::string &id, bool faultsApply) const;
  // The node of an id, or null; hidden by the missing-root fault when faults
  // apply. Locked by the caller.
  Node *Find(const std::string &id, bool faultsApply);
  // Back to an empty tree with no faults and no counts. Locked by the caller.
  void Reset();

 private:
  std::string name_;
};

// Counts one running transfer (uploads or reads) of a store while it lives.
class ActiveTransfer {
 public:
  ActiveTransfer(Store *st, bool upload);  // st null: counts nothing
  ~ActiveTransfer();
  ActiveTransfer(const ActiveTransfer &) = delete;
  ActiveTransfer &operator=(const ActiveTransfer &) = delete;

 private:
  Store *st_;
  bool upload_;
};

// The store of this name, made on first use. Any thread.
std::shared_ptr<Store> StoreNamed(const std::string &name);

}  // namespace memstore
