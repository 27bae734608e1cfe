// The memstore object's options: per-object keys, the per-store seeding and
// fault keys, and the counters handed out through GetCredential.
#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "common/aerror.h"
#include "common/iso_time.h"
#include "common/json_object.h"
#include "common/write_log.h"
#include "tests/kit/memstore/memstore_keys.h"
#include "tests/kit/memstore/memstore_protocol.h"

namespace memstore {

namespace {

// Lower-cases byte by byte; the cast to unsigned char keeps bytes above 127 out of tolower's
// undefined range. SetOpt uses it to match keys in any capitals, and Truthy uses it to accept
// "TRUE".
std::string Lower(std::string s) {
  for (auto &c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

// A whole decimal number in [0, max]; false for anything else.
bool ParseNumber(const std::string &text, uint64_t max, uint64_t *out) {
  // A leading digit is required because strtoull would otherwise accept leading blanks, a "+", or
  // a "-" that wraps to a huge value. So "-1" is rejected here.
  if (text.empty() || !isdigit(static_cast<unsigned char>(text[0]))) return false;
  errno = 0;
  char *end = nullptr;
  const unsigned long long v = strtoull(text.c_str(), &end, 10);
  // errno catches overflow past unsigned long long, *end rejects trailing text such as "12x", and
  // v > max applies the bound. For example, "5000" with max 1000 gives false. On every false
  // return *out is left untouched, so callers keep their old setting.
  if (errno || *end || v > max) return false;
  *out = v;
  return true;
}

// The one-billion cap keeps the cast to int in range. On bad text the counter keeps its previous
// value.
bool SetCount(const std::string &text, int *counter) {
  uint64_t v;
  if (!ParseNumber(text, 1000000000, &v)) return false;
  *counter = static_cast<int>(v);
  return true;
}

// Only "1" or "true" in any capitals count; "yes", "on" and the empty text are false.
bool Truthy(const std::string &v) { return v == "1" || Lower(v) == "true"; }

// Odd lengths are rejected. Each pair is read high nibble first, so "4a" gives 4*16+10 = 74.
// Either case of a–f is accepted.
bool DecodeHex(const std::string &hex, std::string *out) {
  if (hex.size() % 2) return false;
  out->clear();
  out->reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    auto nibble = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      return -1;
    };
    const int hi = nibble(hex[i]), lo = nibble(hex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out->push_back(static_cast<char>(hi * 16 + lo));
  }
  return true;
}

// "id \t modtime \t hex": a file with these bytes; parents made as needed.
bool SeedFile(Store &st, const std::string &value) {
  // The second tab is searched for only when the first exists, so a value with fewer than two tabs
  // is rejected. For example, "/a/b\t\t0a0b" gives id "/a/b", an empty modtime (becomes now) and
  // the two bytes 10 and 11.
  const size_t t1 = value.find('\t');
  const size_t t2 = t1 == std::string::npos ? t1 : value.find('\t', t1 + 1);
  if (t2 == std::string::npos) return false;
  const std::string id = value.substr(0, t1);
  std::string modtime = value.substr(t1 + 1, t2 - t1 - 1);
  std::string bytes;
  std::vector<std::string> names;
  // An id that splits into no names is rejected, so nothing can be seeded over the root itself.
  if (!DecodeHex(value.substr(t2 + 1), &bytes) || !Tree::Split(id, &names) || names.empty())
    return false;
  const std::string now = CurrentIsoTime();
  const std::string name = names.back();
  names.pop_back();
  // Missing parent folders are made here, stamped with now; a null result means the path could not
  // be made.
  Node *parent = st.tree.MakeFolders(Tree::Join(names), now);
  if (!parent) return false;
  // operator[] inserts an empty slot for a new name. An existing file under the name is replaced;
  // an existing folder is refused and left intact.
  auto &slot = parent->children[name];
  if (slot && slot->folder) return false;
  slot = std::make_unique<Node>();
  slot->crtime = slot->lasttime = now;
  // An empty modtime field falls back to now; any other text is stored unchecked.
  slot->modtime = modtime.empty() ? now : modtime;
  slot->content = Content::FromBytes(std::move(bytes));
  return true;
}

// {"folder", "count", "size", "seed", "prefix", "suffix", "modtime"}: files
// folder/<prefix><i><suffix>, i = 0..count-1, with generated content of seed + i.
bool Generate(Store &st, const std::string &value) {
  JsonObject spec(value.c_str());
  const std::string folder = spec.Has("/folder") ? spec.Get("/folder").AsString() : "/";
  const uint64_t count = spec.Get("/count").AsUInt64();
  const uint64_t size = spec.Has("/size") ? spec.Get("/size").AsUInt64() : 0;
  const uint64_t seed = spec.Has("/seed") ? spec.Get("/seed").AsUInt64() : 1;
  const std::string prefix = spec.Has("/prefix") ? spec.Get("/prefix").AsString() : "file";
  const std::string suffix = spec.Has("/suffix") ? spec.Get("/suffix").AsString() : ".bin";
  const std::string now = CurrentIsoTime();
  const std::string modtime = spec.Has("/modtime") ? spec.Get("/modtime").AsString() : now;
  // The cap is checked only after the JSON is read. Missing optional fields take the defaults
  // above, e.g. count 3 makes file0.bin, file1.bin and file2.bin with seeds 1, 2 and 3.
  if (count > 10000000) return false;
  Node *dir = st.tree.MakeFolders(folder, now);
  if (!dir) return false;
  for (uint64_t i = 0; i < count; ++i) {
    const std::string name = prefix + std::to_string(i) + suffix;
    // An invalid generated name stops the loop, but files made on earlier rounds stay in the tree.
    if (!Tree::ValidName(name)) return false;
    auto &slot = dir->children[name];
    // A folder already holding a generated name is skipped; a file under it is overwritten.
    if (slot && slot->folder) continue;
    slot = std::make_unique<Node>();
    slot->crtime = slot->lasttime = now;
    slot->modtime = modtime;
    slot->content = Content::Generated(size, seed + i);
  }
  return true;
}

}  // namespace

// Returns false only for a key it does not know. A known key with a bad value is logged or
// silently ignored, yet still returns true. The caller holds st.mutex.
bool Protocol::SetStoreOption(Store &st, const std::string &key, const std::string &value) {
  Faults &f = st.faults;
  uint64_t n;
  if (key == kOptReset) {
    st.Reset();
  } else if (key == kOptSeedFolder) {
    if (!st.tree.MakeFolders(value, CurrentIsoTime()))
      WriteLog(Logger(), LOG_WARNING, "[PROTOCOL  ] memstore: cannot make folder %s",
               value.c_str());
  } else if (key == kOptSeedFile) {
    if (!SeedFile(st, value))
      WriteLog(Logger(), LOG_WARNING, "[PROTOCOL  ] memstore: bad seed_file value");
  } else if (key == kOptGenerate) {
    // Any exception from Generate, e.g. from the JSON accessors, counts as a bad value rather than
    // escaping.
    bool ok = false;
    try {
      ok = Generate(st, value);
    } catch (...) {
    }
    if (!ok) WriteLog(Logger(), LOG_WARNING, "[PROTOCOL  ] memstore: bad generate value");
  } else if (key == kOptChunk) {
    // A chunk size of 1 byte up to 64 MiB is accepted; 0 or unreadable text keeps the old size.
    if (ParseNumber(value, 64u << 20, &n) && n > 0) f.chunk = static_cast<uint32_t>(n);
  } else if (key == kOptDelay) {
    if (ParseNumber(value, 60000, &n)) f.delayMs = static_cast<int>(n);
  } else if (key == kOptListDelay) {
    if (ParseNumber(value, 60000, &n)) f.listDelayMs = static_cast<int>(n);
  } else if (key == kOptFailUploads) {
    SetCount(value, &f.failUploads);
  } else if (key == kOptRetryUploads) {
    SetCount(value, &f.retryUploads);
  } else if (key == kOptFailReads) {
    SetCount(value, &f.failReads);
  } else if (key == kOptFailLists) {
    SetCount(value, &f.failLists);
  } else if (key == kOptFailConnects) {
    SetCount(value, &f.failConnects);
  } else if (key == kOptConnectError) {
    f.connectError = value;
  } else if (key == kOptFailListOf) {
    f.failListOf = value;
  } else if (key == kOptNoModTime) {
    f.noModTime = value;
  } else if (key == kOptNegativeSize) {
    f.negativeSize = value;
  } else if (key == kOptListSize) {
    // An empty value clears the list. "id\tsize" appends a pair, and a repeated id appends again,
    // though ListedSize uses the first match.
    const size_t tab = value.find('\t');
    if (value.empty())
      f.listSize.clear();
    else if (tab != std::string::npos && ParseNumber(value.substr(tab + 1), UINT64_MAX, &n))
      f.listSize.emplace_back(value.substr(0, tab), n);
  } else if (key == kOptGrowOnRead) {
    f.growOnRead = value;
  } else if (key == kOptReadExtra) {
    if (ParseNumber(value, 1u << 20, &n)) f.readExtra = static_cast<uint32_t>(n);
  } else if (key == kOptListAs) {
    const size_t tab = value.find('\t');
    // Unlike listSize there is no clearing form; a value without a tab is ignored.
    if (tab != std::string::npos) f.listAs.emplace_back(value.substr(0, tab), value.substr(tab + 1));
  } else if (key == kOptMissingRoot) {
    // "1" or "true" hides the root id and so everything; "0" turns the fault off; any other text
    // is taken as the id to hide.
    f.missingRoot = Truthy(value) ? std::string(kRootId) : value == "0" ? std::string() : value;
  } else if (key == kOptFailInfo) {
    // Unreadable text sets 0, which switches the fault off rather than keeping the old code.
    f.failInfo = ParseNumber(value, 0x7FFFFFFF, &n) ? static_cast<int>(n) : 0;
  } else if (key == kOptNoFileTime) {
    f.noFileTime = Truthy(value);
  } else if (key == kOptRequireAuth) {
    f.requireAuth = value;
  } else if (key == kOptLeftoverIn) {
    if (value.empty())
      f.leftoverIn.clear();
    else
      f.leftoverIn.push_back(value);
  } else if (key == kOptFailedUploadLeaves) {
    f.failedUploadLeaves = Truthy(value);
  } else if (key == kOptCapabilities) {
    if (ParseNumber(value, 0xFFFFFFFFu, &n)) f.capabilities = static_cast<uint32_t>(n);
  } else {
    return false;
  }
  return true;
}

// The key is lower-cased and a null value becomes empty. Per-object keys are handled first; every
// key then also goes to SetStoreOption, where per-object ones simply find no match.
int Protocol::SetOpt(const char *key, const char *value) {
  try {
    if (!key) return 0;
    const std::string k = Lower(key);
    const std::string v = value ? value : "";
    if (k == kOptPid) {
      std::lock_guard<std::mutex> lock(mutex_);
      pid_ = v;
    } else if (k == kOptStore) {
      // StoreNamed takes its own registry lock, so it runs before mutex_ is held. The store() read
      // below then sees the new store, and the option is recorded there.
      auto st = StoreNamed(v.empty() ? "default" : v);
      std::lock_guard<std::mutex> lock(mutex_);
      store_ = st;
    } else if (k == kOptControl) {
      // control_ is set before the recording check below. So "control"="1" is not itself recorded,
      // while "control"="0" is.
      control_ = Truthy(v);
    } else if (k == kOptExtras) {
      extras_ = Truthy(v);
    }
    auto st = store();
    std::lock_guard<std::mutex> lock(st->mutex);
    SetStoreOption(*st, k, v);
    // Reset is not recorded because it has just cleared the stats, including this map.
    if (!control() && k != kOptReset) st->stats.options[k] = v;
  } catch (...) {
  }
  // Always 0, even for unknown keys, bad values or exceptions.
  return 0;
}

int Protocol::GetCredential(char *buf, int *len) {
  try {
    std::string pid;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // pid_ is copied under mutex_ so the manager call below runs without holding it.
      pid = pid_;
    }
    if (manager_) manager_->SetValue(pid.c_str(), "pid", pid.c_str());
    // Null buf or len still reports the pid to the manager, then returns 0 with no counters
    // copied.
    if (!buf || !len) return 0;
    auto st = store();
    JsonObject out;
    {
      std::lock_guard<std::mutex> lock(st->mutex);
      const StoreCounts &s = st->stats;
      out.Set("store", st->name());
      // kCounterFields pairs each JSON name with a pointer to a StoreCounts member, read here
      // under the store lock.
      for (const auto &f : kCounterFields) out.Set(f.name, s.*f.member);
      out.Set("last_auth", s.lastAuth);
      JsonObject options;
      for (const auto &kv : s.options) options.Set(kv.first.c_str(), kv.second);
      out.Set("options", options);
    }
    // The copy to the caller happens after the store lock is released.
    return CopyToCallerBuffer(out.ToString(), buf, len);
  } catch (AERROR e) {
    // Error codes thrown as AERROR are returned as they are; anything else becomes FAILED.
    return e;
  } catch (...) {
    return FAILED;
  }
}

}  // namespace memstore
