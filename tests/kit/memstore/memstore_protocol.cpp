// The memstore object: identity, listing, items and folders.
#include "tests/kit/memstore/memstore_protocol.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/aerror.h"
#include "common/guarded_call.h"
#include "common/iso_time.h"
#include "tests/kit/memstore/memstore_keys.h"

namespace memstore {

namespace {

// A null pointer becomes the empty text.
std::string Text(const char *p) { return p ? p : ""; }
}  // namespace

// Every new object starts bound to the "default" store. If SetName fails, pid_ stays empty until a
// "pid" option sets it.
Protocol::Protocol(IProtocolManager *manager)
    : manager_(manager), store_(StoreNamed("default")) {
  if (manager_) {
    char buf[256] = {0};
    int len = sizeof buf;
    // strnlen bounds the copy in case the manager left no terminator in the 256-byte buffer.
    if (manager_->SetName(kIdentity, buf, &len) == 0) pid_.assign(buf, strnlen(buf, sizeof buf));
  }
}

// The destructor is private, so Release is the only way to destroy the object.
void Protocol::Release() { delete this; }

std::string Protocol::Pid() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return pid_;
}

// Returns a copy of the shared pointer, so a caller keeps its store alive even if SetOpt switches
// store_ meanwhile.
std::shared_ptr<Store> Protocol::store() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return store_;
}

// The text is a strdup heap copy, e.g. "memstore:Rename", that the caller gives back through
// FreeMem, which calls free.
void Protocol::SetExtra(char **extra, const char *op) const {
  if (!extra || !extras_) return;
  const std::string text = std::string("memstore:") + op;
  *extra = strdup(text.c_str());
}

void Protocol::FreeMem(void *p) { free(p); }

int Protocol::GetDisplayName(char *buf, int *len) {
  return GuardedCall([&] { return CopyToCallerBuffer("memstore " + store()->name(), buf, len); });
}

int Protocol::GetQuota(uint64_t *total, uint64_t *second) {
  return GuardedCall([&] {
    auto st = store();
    std::lock_guard<std::mutex> lock(st->mutex);
    // The total is a fixed 2^40 bytes; only the used amount comes from the tree.
    if (total) *total = 1ull << 40;
    if (second) *second = st->tree.UsedBytes();
    return 0;
  });
}

int Protocol::GetProtocolName(const char **out) {
  if (out) *out = kProtocolId;
  return 0;
}

int Protocol::GetFileList(const char *id, IFileList *list, char **extra) {
  return GuardedCall([&] {
    SetExtra(extra, "GetFileList");
    if (!id || !list) return int(INVALID_PARAMETER);
    auto st = store();
    int delay = 0;
    {
      std::lock_guard<std::mutex> lock(st->mutex);
      // The delay is read under the lock but slept without it, so other operations on the store go
      // on meanwhile.
      delay = st->faults.listDelayMs;
    }
    Pause(delay);
    std::vector<_FS_FILE_V2> entries;
    bool leftover = false;
    {
      std::lock_guard<std::mutex> lock(st->mutex);
      // Control objects are neither counted nor affected by faults.
      if (!control()) {
        ++st->stats.lists;
        // Fire counts the fault down: with failLists at 2, the next two listings fail and the
        // third proceeds.
        if (Store::Fire(&st->faults.failLists)) return int(FAILED);
        std::vector<std::string> a, b;
        // Ids are compared by their split names rather than as raw text.
        if (!st->faults.failListOf.empty() && Tree::Split(st->faults.failListOf, &a) &&
            Tree::Split(id, &b) && a == b)
          return int(FAILED);
      }
      Node *n = st->Find(id, !control());
      if (!n) return int(FILE_NOT_FOUND);
      if (!n->folder) return int(INVALID_DIRECTORY);
      if (!control()) {
        std::vector<std::string> a, b;
        for (const std::string &folder : st->faults.leftoverIn)
          if (Tree::Split(folder, &a) && Tree::Split(id, &b) && a == b) leftover = true;
      }
      entries.reserve(n->children.size());
      // Entries come out in the order of the children container.
      for (const auto &child : n->children) {
        const std::string childId = Tree::Child(id, child.first);
        entries.emplace_back();
        FillRecord(childId, *child.second, st->DropModTime(childId, !control()), &entries.back());
        // The listSize override is applied after the negative-size fault, so it wins when both
        // name the same child.
        if (st->NegativeSize(childId, !control())) entries.back().size = -1;
        if (const uint64_t *size = st->ListedSize(childId, !control())) entries.back().size = static_cast<int64_t>(*size);
        if (const std::string *name = st->ListedName(childId, !control())) entries.back().filename = *name;
      }
    }
    // Outside the lock: the sink may call back into this object.
    for (const auto &e : entries) list->Add(&e);
    // The leftover is reported only after every entry has reached the sink, under this object's
    // pid and the listed id.
    if (leftover && manager_) manager_->SetValue(Pid().c_str(), kLeftoverFolderKey, id);
    return 0;
  });
}

int Protocol::GetChanges(IFileChanges *, char **extra) {
  return GuardedCall([&] {
    SetExtra(extra, "GetChanges");
    return int(NOT_SUPPORTED);
  });
}

// The failInfo code is returned before the parameter checks, before the extra text is set, and
// before counting. A test therefore sees the bare code.
int Protocol::GetFileInfo(const char *id, _FS_FILE_V2 *out, char **extra) {
  return GuardedCall([&] {
    if (!control()) {
      auto st = store();
      std::lock_guard<std::mutex> lock(st->mutex);
      if (st->faults.failInfo) return st->faults.failInfo;  // no reason given
    }
    SetExtra(extra, "GetFileInfo");
    if (!id || !out) return int(INVALID_PARAMETER);
    auto st = store();
    std::lock_guard<std::mutex> lock(st->mutex);
    if (!control()) ++st->stats.infos;
    Node *n = st->Find(id, !control());
    if (!n) return int(FILE_NOT_FOUND);
    FillRecord(id, *n, st->DropModTime(id, !control()), out);
    if (const uint64_t *size = st->ListedSize(id, !control())) out->size = static_cast<int64_t>(*size);
    return 0;
  });
}

// Rename, Move and MoveDir share this path. An empty newName keeps the current last name.
int Protocol::Relocate(const char *id, const char *target, const std::string &newName,
                       bool wantFolder, _FS_FILE_V2 *out) {
  if (!id || !target) return INVALID_PARAMETER;
  std::vector<std::string> from, to;
  if (!Tree::Split(id, &from) || !Tree::Split(target, &to)) return INVALID_NAME;
  if (from.empty()) return ACCESS_DENIED;  // the root stays
  const std::string name = newName.empty() ? from.back() : newName;
  if (!Tree::ValidName(name)) return INVALID_NAME;
  auto st = store();
  std::lock_guard<std::mutex> lock(st->mutex);
  Node *n = st->Find(id, !control());
  if (!n) return FILE_NOT_FOUND;
  if (n->folder != wantFolder) return ACCESS_DENIED;
  Node *dest = st->Find(target, !control());
  if (!dest) return FILE_NOT_FOUND;
  if (!dest->folder) return INVALID_DIRECTORY;
  // A folder cannot go into itself or below itself.
  if (to.size() >= from.size() && std::equal(from.begin(), from.end(), to.begin()))
    return ACCESS_DENIED;
  // Also catches renaming to the same name in the same folder.
  if (dest->children.count(name)) return ALREADY_EXISTS;
  std::vector<std::string> parentNames(from.begin(), from.end() - 1);
  // The parent is looked up without the hiding fault; it exists because n was just found beneath
  // it.
  Node *parent = st->tree.Find(Tree::Join(parentNames));
  // Take detaches the subtree, which is then reattached whole under the new name, so children move
  // with a folder.
  std::unique_ptr<Node> moved = st->tree.Take(parent, from.back());
  dest->children[name] = std::move(moved);
  const std::string newId = Tree::Child(target, name);
  if (out) FillRecord(newId, *dest->children[name], st->DropModTime(newId, !control()), out);
  return 0;
}

int Protocol::Rename(const char *id, const char *newname, _FS_FILE_V2 *out, char **extra) {
  return GuardedCall([&] {
    SetExtra(extra, "Rename");
    std::vector<std::string> names;
    if (!id || !newname || !Tree::Split(id, &names) || names.empty())
      return int(INVALID_PARAMETER);
    if (!Tree::ValidName(newname)) return int(INVALID_NAME);
    names.pop_back();
    bool folder;
    {
      auto st = store();
      std::lock_guard<std::mutex> lock(st->mutex);
      Node *n = st->Find(id, !control());
      if (!n) return int(FILE_NOT_FOUND);
      folder = n->folder;
    }
    // The target is the id's own parent, so Rename never changes folders.
    return Relocate(id, Tree::Join(names).c_str(), newname, folder, out);
  });
}

int Protocol::Move(const char *id, const char *target, _FS_FILE_V2 *out, char **extra) {
  return GuardedCall([&] {
    SetExtra(extra, "Move");
    // A filename already in out becomes the new name; an empty one or a null out keeps the old
    // name.
    return Relocate(id, target, out ? out->filename : std::string(), false, out);
  });
}

int Protocol::MoveDir(const char *id, const char *target, _FS_FILE_V2 *out, char **extra) {
  return GuardedCall([&] {
    SetExtra(extra, "MoveDir");
    return Relocate(id, target, out ? out->filename : std::string(), true, out);
  });
}

int Protocol::CreateDirectoryW(const char *parent, _FS_FILE_V2 *entry, char **extra) {
  return GuardedCall([&] {
    SetExtra(extra, "CreateDirectoryW");
    if (!parent || !entry) return int(INVALID_PARAMETER);
    if (!Tree::ValidName(entry->filename)) return int(INVALID_NAME);
    auto st = store();
    std::lock_guard<std::mutex> lock(st->mutex);
    // Counted before the parent lookup, so failed attempts are counted too.
    if (!control()) ++st->stats.folders;
    Node *p = st->Find(parent, !control());
    if (!p) return int(FILE_NOT_FOUND);
    if (!p->folder) return int(INVALID_DIRECTORY);
    auto &slot = p->children[entry->filename];
    if (slot) return int(ALREADY_EXISTS);
    slot = std::make_unique<Node>();
    slot->folder = true;
    slot->crtime = slot->lasttime = slot->modtime = CurrentIsoTime();
    const std::string id = Tree::Child(parent, entry->filename);
    // The new folder's record is written back into the caller's entry.
    FillRecord(id, *slot, st->DropModTime(id, !control()), entry);
    return 0;
  });
}

namespace {
// The root, i.e. an id with no names, cannot be removed. A kind mismatch gives INVALID_DIRECTORY
// when a folder was asked for and a file found, and ACCESS_DENIED the other way.
int Remove(Store &st, const char *id, bool folder, bool faultsApply) {
  std::vector<std::string> names;
  if (!id || !Tree::Split(id, &names)) return INVALID_PARAMETER;
  if (names.empty()) return ACCESS_DENIED;
  std::lock_guard<std::mutex> lock(st.mutex);
  Node *n = st.Find(id, faultsApply);
  if (!n) return FILE_NOT_FOUND;
  if (n->folder != folder) return folder ? INVALID_DIRECTORY : ACCESS_DENIED;
  const std::string name = names.back();
  names.pop_back();
  // The detached node is dropped at once, freeing a folder's whole subtree.
  st.tree.Take(st.tree.Find(Tree::Join(names)), name);
  return 0;
}
}  // namespace

int Protocol::Delete(const char *id, char **extra) {
  return GuardedCall([&] {
    SetExtra(extra, "Delete");
    // The temporary shared pointer from store() lives until the statement ends, keeping the store
    // alive through Remove.
    return Remove(*store(), id, false, !control());
  });
}

int Protocol::DeleteDirectory(const char *id, char **extra) {
  return GuardedCall([&] {
    SetExtra(extra, "DeleteDirectory");
    return Remove(*store(), id, true, !control());
  });
}

int Protocol::SetFileTime(const char *id, std::string crtime, std::string lasttime,
                          std::string modtime, _FS_FILE_V2 *out, char **extra) {
  return GuardedCall([&] {
    SetExtra(extra, "SetFileTime");
    if (!id) return int(INVALID_PARAMETER);
    auto st = store();
    std::lock_guard<std::mutex> lock(st->mutex);
    // Counted before the lookup. The noFileTime fault is checked after it, so a missing id still
    // gives FILE_NOT_FOUND.
    if (!control()) ++st->stats.setTimes;
    Node *n = st->Find(id, !control());
    if (!n) return int(FILE_NOT_FOUND);
    if (st->faults.noFileTime && !control()) return int(NOT_SUPPORTED);
    FILETIME ft;
    // The conversion only tests readability; the original text is stored and ft is discarded.
    if (IsoTimeToFileTime(crtime, &ft)) n->crtime = crtime;
    if (IsoTimeToFileTime(lasttime, &ft)) n->lasttime = lasttime;
    if (IsoTimeToFileTime(modtime, &ft)) n->modtime = modtime;
    if (out) FillRecord(id, *n, st->DropModTime(id, !control()), out);
    return 0;
  });
}

uint32_t Protocol::GetCapabilities() {
  try {
    auto st = store();
    std::lock_guard<std::mutex> lock(st->mutex);
    return st->faults.capabilities;
  } catch (...) {
    // 0 capabilities if anything throws.
    return 0;
  }
}

int Protocol::Connect(IProtocolAuth *, const char *authjson) {
  return GuardedCall([&] {
    auto st = store();
    std::lock_guard<std::mutex> lock(st->mutex);
    // Control objects always connect, without counting or faults.
    if (control()) return 0;
    ++st->stats.connects;
    st->stats.lastAuth = Text(authjson);
    // Why a Connect failed, as a plug-in tells it (Connect has no extra text).
    auto tell = [&](const std::string &reason) {
      if (manager_) manager_->SetValue(Pid().c_str(), kLastErrorKey, reason.c_str());
    };
    const std::string &error = st->faults.connectError;
    if (!error.empty()) {
      // With "7003 bad password" the reason told is "bad password" and atoi gives 7003. Without a
      // blank the reason is empty. This fault is not counted down, so every Connect fails.
      const size_t blank = error.find(' ');
      tell(blank == std::string::npos ? std::string() : error.substr(blank + 1));
      return std::atoi(error.c_str());
    }
    // Checked only when connectError is empty; each firing uses up one count.
    if (Store::Fire(&st->faults.failConnects)) {
      tell("530 Login incorrect");
      return int(AUTH_FAILED);
    }
    // An exact text match is needed, so a null authjson, read as empty, fails whenever a text is
    // required.
    if (!st->faults.requireAuth.empty() && st->faults.requireAuth != Text(authjson))
      return int(AUTH_FAILED);
    return 0;
  });
}

int Protocol::GetRootId(char *buf, unsigned *len) {
  return GuardedCall([&] {
    // Only a null len is rejected here.
    if (!len) return int(ACCESS_DENIED);
    return CopyToCallerBuffer(std::string(kRootId), buf, len);
  });
}

}  // namespace memstore
