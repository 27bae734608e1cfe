/*
 * Drives the memstore plug-in from a test through one protocol object loaded from its shared
 * library and bound to a named store. Seeding, faults and resets are all SetOpt calls with text
 * values. Inspection decodes the results of GetFileInfo, GetFileList, Read and GetCredential, with
 * small callbacks collecting entries and bytes and Extra freeing any extra text a call hands out.
 */
#include "tests/kit/memstore/memstore_control.h"

#include <dlfcn.h>

#include <cstdlib>
#include <mutex>
#include <stdexcept>

#include <json/value.h>

#include "common/json_object.h"
#include "contract/exports.h"

namespace memstore {

namespace {

class Lister final : public IFileList {
 public:
  void Add(const _FS_FILE_V2 *e) override {
    std::lock_guard<std::mutex> lock(mutex);
    if (e) entries.push_back(*e);
  }
  std::mutex mutex;
  std::vector<_FS_FILE_V2> entries;
};

class Collector final : public IFetchCallback {
 public:
  // Appends each chunk and reports all of it taken. The offset is ignored, so chunks must come in
  // order.
  int OnData(uint64_t, const void *data, uint32_t len, uint32_t *written) override {
    bytes.append(static_cast<const char *>(data), len);
    if (written) *written = len;
    return 0;
  }
  std::string bytes;
};

std::string Hex(const std::string &bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

// Frees an extra text the control object may hand out.
struct Extra {
  IProtocol_V2 *object;
  char *p = nullptr;
  ~Extra() {
    if (p) object->FreeMem(p);
  }
};

}  // namespace

std::string PluginPath() {
  const char *dir = getenv("QF_TEST_PLUGIN_DIR");
  // A set, non-empty directory wins; otherwise the path fixed at build time.
  if (dir && *dir) return std::string(dir) + "/libmemstore.so";
  return QF_MEMSTORE_PATH;
}

std::string Stats::Option(const std::string &key) const {
  for (const auto &kv : options)
    if (kv.first == key) return kv.second;
  return "";
}

Control::Control(const std::string &store, const std::string &soPath) : store_(store) {
  // Never closed: the stores live inside the library for the whole process.
  void *lib = dlopen(soPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) throw std::runtime_error("cannot load " + soPath);
  auto getProtocol = reinterpret_cast<PFN_GetProtocol>(dlsym(lib, "GetProtocol"));
  // Both the call's success and a non-null object are required.
  if (!getProtocol || !getProtocol("", nullptr, &object_) || !object_)
    throw std::runtime_error("memstore gave no protocol object");
  // Marks the object as control, then binds it to the store, so every later Set acts on that
  // store.
  object_->SetOpt(kOptControl, "1");
  object_->SetOpt(kOptStore, store_.c_str());
}

Control::~Control() {
  if (object_) object_->Release();
}

void Control::Set(const std::string &key, const std::string &value) {
  object_->SetOpt(key.c_str(), value.c_str());
}

void Control::Reset() { Set(kOptReset, "1"); }

void Control::AddFolder(const std::string &id) { Set(kOptSeedFolder, id); }

void Control::AddFile(const std::string &id, const std::string &bytes,
                      const std::string &modtime) {
  // The value is id, tab, modtime, tab, hex bytes: AddFile("/a", "hi") sends "/a\t\t6869".
  Set(kOptSeedFile, id + "\t" + modtime + "\t" + Hex(bytes));
}

void Control::Generate(const std::string &folder, uint64_t count, uint64_t size, uint64_t seed,
                       const std::string &prefix, const std::string &suffix,
                       const std::string &modtime) {
  JsonObject spec;
  spec.Set("folder", folder);
  spec.Set("count", count);
  spec.Set("size", size);
  spec.Set("seed", seed);
  spec.Set("prefix", prefix);
  spec.Set("suffix", suffix);
  if (!modtime.empty()) spec.Set("modtime", modtime);
  Set(kOptGenerate, spec.ToString());
}

std::string Control::GeneratedBytes(uint64_t size, uint64_t seed) {
  std::string out(size, '\0');
  // Uses seed as given, while Generate gives file i seed + i, so pass seed + i for file i.
  for (uint64_t i = 0; i < size; ++i) out[i] = static_cast<char>(GeneratedByte(seed, i));
  return out;
}

bool Control::Exists(const std::string &id) {
  _FS_FILE_V2 info;
  return Info(id, &info);
}

bool Control::Info(const std::string &id, _FS_FILE_V2 *out) {
  Extra x{object_};
  return object_->GetFileInfo(id.c_str(), out, &x.p) == 0;
}

std::vector<_FS_FILE_V2> Control::List(const std::string &id) {
  Lister list;
  Extra x{object_};
  if (object_->GetFileList(id.c_str(), &list, &x.p) != 0) return {};
  return list.entries;
}

std::string Control::Contents(const std::string &id) {
  _FS_FILE_V2 info;
  // Folders and missing ids throw before reading. The read length comes from GetFileInfo, so a
  // ListSize fault changes how much is asked for.
  if (!Info(id, &info) || info.IsFolder()) throw std::runtime_error("no file " + id);
  Collector sink;
  Extra x{object_};
  const int rc = object_->Read(id.c_str(), 0, static_cast<uint64_t>(info.size), nullptr, &sink,
                               &x.p);
  if (rc != 0) throw std::runtime_error("cannot read " + id);
  return sink.bytes;
}

Stats Control::GetStats() {
  // A 1 MiB buffer takes the counters JSON, with its length passed in len.
  std::string buf(1 << 20, '\0');
  int len = static_cast<int>(buf.size());
  if (object_->GetCredential(&buf[0], &len) != 0) throw std::runtime_error("no counters");
  JsonObject json(buf.c_str());
  Stats s;
  // Each counter is read by its JSON name through the member-pointer table, so an entry added to
  // kCounterFields is filled here too.
  for (const auto &f : kCounterFields)
    s.*f.member = json.Get(("/" + std::string(f.name)).c_str()).AsUInt64();
  s.lastAuth = json.Get("/last_auth").AsString();
  const Json::Value &options = json.Get("/options").Node();
  for (const auto &name : options.getMemberNames())
    s.options.emplace_back(name, options[name].asString());
  return s;
}

}  // namespace memstore
