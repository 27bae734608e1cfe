#pragma once
// What the conformance cases share: the loaded plug-in, connected objects,
// a scratch folder per case and transfer helpers. Internal to the suite.
#include <atomic>
#include <memory>
#include <string>

#include "tests/kit/conformance/contract_doubles.h"
#include "tests/kit/conformance/plugin_conformance.h"
#include "tests/kit/conformance/plugin_library.h"

namespace conformance {

struct Releaser {
  void operator()(IProtocol_V2 *p) const {
    if (p) p->Release();
  }
};
using ProtocolPtr = std::unique_ptr<IProtocol_V2, Releaser>;

// Loads the plug-in; a failure is recorded in the running test.
bool Load(const ConformanceOptions &o, PluginExports *out);

// A new object from GetProtocol("", manager) with "agent" and the options'
// keys applied; connected with the options' auth text when `connect`.
// Null (and a recorded failure) when any step fails.
ProtocolPtr NewObject(const PluginExports &e, const ConformanceOptions &o,
                      RecordingManager &manager, bool connect = true);

// A connected object of the plug-in under test, with its manager; `object`
// is null (and a failure recorded) when loading or connecting failed.
struct Session {
  PluginExports e;
  RecordingManager manager;
  ProtocolPtr object;

  explicit Session(const ConformanceOptions &o, bool connect = true);
  IProtocol_V2 *get() const { return object.get(); }
};

// The extra out-parameter of one call: given back through FreeMem once when
// it goes, counted in `counter` when one is given.
class Extra {
 public:
  explicit Extra(IProtocol_V2 *object, std::atomic<int> *counter = nullptr)
      : object_(object), counter_(counter) {}
  ~Extra();
  Extra(const Extra &) = delete;
  Extra &operator=(const Extra &) = delete;
  char **operator&() { return &p_; }
  // The text the plug-in gave ("" none).
  std::string Text() const { return p_ ? p_ : ""; }

 private:
  IProtocol_V2 *object_;
  std::atomic<int> *counter_;
  char *p_ = nullptr;
};

// The extra text the last Extra on this thread held when it went ("" when none).
std::string LastExtraText();

// A uniquely named folder made with CreateDirectoryW under the writable
// folder; removed with DeleteDirectory when it goes.
class Scratch {
 public:
  Scratch(IProtocol_V2 *object, const ConformanceOptions &o, const std::string &label);
  ~Scratch();
  bool ok() const { return !id_.empty(); }
  const std::string &id() const { return id_; }

 private:
  IProtocol_V2 *object_;
  std::string id_;
};

// A name no other case and no other run uses.
std::string UniqueName(const std::string &label);

// Upload of `bytes` as `name` under `parent` with flag 1; *record gets the
// stored record. A new record unless `keepRecord` (then *record's id and data
// go to the plug-in as the engine passes a listed file it replaces). Returns
// the result; the extra text the plug-in gave in *extraText when asked.
int UploadBytes(IProtocol_V2 *object, const std::string &parent, const std::string &name,
                const std::string &bytes, _FS_FILE_V2 *record, ProgressLog *log = nullptr,
                std::atomic<int> *extras = nullptr, bool keepRecord = false,
                std::string *extraText = nullptr);

// Read of `length` bytes from `offset` into *bytes. Returns the result.
int ReadBytes(IProtocol_V2 *object, const std::string &id, uint64_t offset, uint64_t length,
              std::string *bytes, ProgressLog *log = nullptr, std::atomic<int> *extras = nullptr);

// The id of a missing item for this plug-in.
std::string MissingId(const ConformanceOptions &o);

// Every entry of a listing has an id, a file or folder attr, a size >= 0,
// and no entry is "." or "..".
void ExpectSaneEntries(const RecordingFileList &list);


}  // namespace conformance
