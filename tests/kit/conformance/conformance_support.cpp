/*
 * Shared plumbing for the cases: it loads the plug-in library, makes and configures a protocol
 * object, and bundles both in a Session. Extra frees the text a plug-in returns and remembers it
 * per thread. Scratch creates and deletes a uniquely named folder per case, and UploadBytes and
 * ReadBytes drive Upload and Read through buffer sources and sinks while checking order. Failures
 * are reported with ADD_FAILURE and returned as null, false or an empty id, so callers must ASSERT
 * before going on.
 */
#include "tests/kit/conformance/conformance_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace conformance {

bool Load(const ConformanceOptions &o, PluginExports *out) {
  std::string error;
  if (LoadPlugin(o.soPath, out, &error)) return true;
  ADD_FAILURE() << error;
  return false;
}

// Sets agent first and then each setOpts entry in order, so a later entry with the same key is set
// last. On a Connect failure the object is dropped and null is returned.
ProtocolPtr NewObject(const PluginExports &e, const ConformanceOptions &o,
                      RecordingManager &manager, bool connect) {
  IProtocol_V2 *raw = nullptr;
  if (!e.GetProtocol("", &manager, &raw) || !raw) {
    ADD_FAILURE() << "GetProtocol gave no object";
    return nullptr;
  }
  ProtocolPtr object(raw);
  EXPECT_EQ(0, object->SetOpt("agent", "Quillfern"));
  for (const auto &kv : o.setOpts)
    EXPECT_EQ(0, object->SetOpt(kv.first.c_str(), kv.second.c_str())) << kv.first;
  if (connect) {
    const int rc = object->Connect(o.auth, o.authJson.c_str());
    if (rc != 0) {
      ADD_FAILURE() << "Connect gave " << rc;
      return nullptr;
    }
  }
  return object;
}

Session::Session(const ConformanceOptions &o, bool connect) {
  // The object stays null when the library does not load.
  if (Load(o, &e)) object = NewObject(e, o, manager, connect);
}

namespace {
// Per thread, so concurrent cases do not overwrite each other's last text.
thread_local std::string lastExtraText;
}  // namespace

// Clearing first means an Extra with no text leaves an empty last text. The text is copied before
// FreeMem hands it back to the plug-in.
Extra::~Extra() {
  lastExtraText.clear();
  if (!p_) return;
  if (counter_) ++*counter_;
  // A text: reading it up to its zero must stay inside the plug-in's allocation.
  lastExtraText = p_;
  object_->FreeMem(p_);
}

std::string LastExtraText() { return lastExtraText; }

// The process id plus a process-wide atomic counter, for example qfconf-folders-4242-0, keeps
// names distinct across threads and runs.
std::string UniqueName(const std::string &label) {
  static std::atomic<unsigned> counter{0};
  return "qfconf-" + label + "-" + std::to_string(getpid()) + "-" +
         std::to_string(counter.fetch_add(1));
}

Scratch::Scratch(IProtocol_V2 *object, const ConformanceOptions &o, const std::string &label)
    : object_(object) {
  if (!object_) return;
  _FS_FILE_V2 entry;
  entry.filename = UniqueName(label);
  Extra extra(object_);
  const int rc = object_->CreateDirectoryW(o.writableFolder.c_str(), &entry, &extra);
  // Even a 0 result counts as failure without an id; id_ then stays empty and the destructor
  // deletes nothing.
  if (rc != 0 || entry.id.empty()) {
    ADD_FAILURE() << "CreateDirectoryW(" << o.writableFolder << ", " << entry.filename
                  << ") gave " << rc << " and id \"" << entry.id << "\"";
    return;
  }
  id_ = entry.id;
}

Scratch::~Scratch() {
  if (id_.empty()) return;
  Extra extra(object_);
  object_->DeleteDirectory(id_.c_str(), &extra);
}

int UploadBytes(IProtocol_V2 *object, const std::string &parent, const std::string &name,
                const std::string &bytes, _FS_FILE_V2 *record, ProgressLog *log,
                std::atomic<int> *extras, bool keepRecord, std::string *extraText) {
  BufferSource source(bytes);
  // keepRecord preserves fields such as the id for replace-by-record storages; attr, size and
  // filename are always overwritten.
  if (!keepRecord) record->Clear();
  record->attr = FS_ATTR_FILE;
  record->size = static_cast<int64_t>(bytes.size());
  record->filename = name;
  Extra extra(object, extras);
  const int rc =
      object->Upload(parent.c_str(), MakeHandle(FS_STATE_UPLOAD, log), &source, record, 1, &extra);
  if (extraText) *extraText = extra.Text();
  EXPECT_FALSE(source.OutOfOrder()) << "Upload asked for bytes out of order";
  // A failed upload may stop early, so full delivery is required only on success.
  if (rc == 0) {
    EXPECT_EQ(bytes.size(), source.Delivered()) << "Upload did not take every byte";
  }
  return rc;
}

int ReadBytes(IProtocol_V2 *object, const std::string &id, uint64_t offset, uint64_t length,
              std::string *bytes, ProgressLog *log, std::atomic<int> *extras) {
  BufferSink sink(offset);
  Extra extra(object, extras);
  const int rc =
      object->Read(id.c_str(), offset, length, MakeHandle(FS_STATE_DOWNLOAD, log), &sink, &extra);
  EXPECT_FALSE(sink.OutOfOrder()) << "Read handed chunks out of order";
  *bytes = sink.Bytes();
  return rc;
}

// Builds two unique levels under the writable folder, or else the root. For example, /up becomes
// /up/qfconf-missing-N-0/qfconf-missing-N-1, and an empty base adds no slash.
std::string MissingId(const ConformanceOptions &o) {
  if (!o.missingId.empty()) return o.missingId;
  std::string base = !o.writableFolder.empty() ? o.writableFolder : o.rootId;
  if (!base.empty() && base.back() != '/') base += '/';
  return base + UniqueName("missing") + "/" + UniqueName("missing");
}

void ExpectSaneEntries(const RecordingFileList &list) {
  for (const auto &e : list.Entries()) {
    EXPECT_NE(".", e.filename);
    EXPECT_NE("..", e.filename);
    EXPECT_FALSE(e.id.empty()) << "entry " << e.filename << " has no id";
    EXPECT_TRUE(e.attr == FS_ATTR_FILE || e.attr == FS_ATTR_FOLDER)
        << e.filename << " attr " << e.attr;
    EXPECT_GE(e.size, 0) << e.filename;
  }
}


}  // namespace conformance
