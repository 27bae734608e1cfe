/*
 * Implements the store helpers. The fault queries map an id onto the hooks in Faults, and Find
 * hides ids under the missing-root fault. ActiveTransfer counts running transfers and their peak,
 * and StoreNamed keeps one shared store per name. Every helper except ActiveTransfer and
 * StoreNamed expects the caller to hold the store's mutex. ActiveTransfer locks that mutex itself,
 * and StoreNamed uses its own.
 */
#include "tests/kit/memstore/memstore_store.h"

#include <algorithm>
#include <vector>

#include "common/iso_time.h"

namespace memstore {

Store::Store(std::string name) : tree(CurrentIsoTime()), name_(std::move(name)) {}

// With a count of 2 it returns true, true, then false; zero or negative counts never fire.
bool Store::Fire(int *counter) {
  if (*counter <= 0) return false;
  --*counter;
  return true;
}

bool Store::Hidden(const std::string &id) const {
  if (faults.missingRoot.empty()) return false;
  std::vector<std::string> hidden, names;
  if (!Tree::Split(faults.missingRoot, &hidden) || !Tree::Split(id, &names)) return false;
  // The match is a prefix over split names, so the hidden id itself and every id below it are
  // hidden.
  if (names.size() < hidden.size()) return false;
  for (size_t i = 0; i < hidden.size(); ++i)
    if (names[i] != hidden[i]) return false;
  return true;
}

bool Store::DropModTime(const std::string &id, bool faultsApply) const {
  if (!faultsApply || faults.noModTime.empty()) return false;
  if (faults.noModTime == "*") return true;
  std::vector<std::string> a, b;
  return Tree::Split(faults.noModTime, &a) && Tree::Split(id, &b) && a == b;
}

const std::string *Store::ListedName(const std::string &id, bool faultsApply) const {
  if (!faultsApply) return nullptr;
  std::vector<std::string> a, b;
  if (faults.listAs.empty() || !Tree::Split(id, &b)) return nullptr;
  for (const auto &entry : faults.listAs)
    if (Tree::Split(entry.first, &a) && a == b) return &entry.second;
  return nullptr;
}

const uint64_t *Store::ListedSize(const std::string &id, bool faultsApply) const {
  if (!faultsApply || faults.listSize.empty()) return nullptr;
  std::vector<std::string> a, b;
  if (!Tree::Split(id, &b)) return nullptr;
  for (const auto &entry : faults.listSize)
    if (Tree::Split(entry.first, &a) && a == b) return &entry.second;
  return nullptr;
}

bool Store::NegativeSize(const std::string &id, bool faultsApply) const {
  if (!faultsApply || faults.negativeSize.empty()) return false;
  std::vector<std::string> a, b;
  return Tree::Split(faults.negativeSize, &a) && Tree::Split(id, &b) && a == b;
}

Node *Store::Find(const std::string &id, bool faultsApply) {
  return faultsApply && Hidden(id) ? nullptr : tree.Find(id);
}

void Store::Reset() {
  tree.Clear(CurrentIsoTime());
  faults = Faults();
  stats = StoreCounts();
}

ActiveTransfer::ActiveTransfer(Store *st, bool upload) : st_(st), upload_(upload) {
  if (!st_) return;
  std::lock_guard<std::mutex> lock(st_->mutex);
  StoreCounts &s = st_->stats;
  uint64_t &active = upload_ ? s.activeUploads : s.activeReads;
  uint64_t &most = upload_ ? s.maxParallelUploads : s.maxParallelReads;
  // Raises the peak when the new active count passes it, e.g. active going from 2 to 3 with a peak
  // of 2 makes the peak 3.
  most = std::max(most, ++active);
}

ActiveTransfer::~ActiveTransfer() {
  if (!st_) return;
  std::lock_guard<std::mutex> lock(st_->mutex);
  uint64_t &active = upload_ ? st_->stats.activeUploads : st_->stats.activeReads;
  // active can already be 0 if Reset cleared the stats while this transfer ran; the check keeps it
  // from wrapping.
  if (active) --active;
}

std::shared_ptr<Store> StoreNamed(const std::string &name) {
  // The stores of this library: what lets a source and a target object, and
  // a test's control object, share one storage.
  static std::mutex mutex;
  // Entries are never erased, so each store lives until the process ends.
  static std::map<std::string, std::shared_ptr<Store>> stores;
  std::lock_guard<std::mutex> lock(mutex);
  auto &slot = stores[name];
  if (!slot) slot = std::make_shared<Store>(name);
  return slot;
}

}  // namespace memstore
