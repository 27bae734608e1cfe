/*
 * Builds a Pellmoor object against the shared fake drive for each test. Its frame log goes into
 * memory, and its sleeps are recorded under a mutex instead of waited out, so tests can check
 * back-off sequences at once. The request helpers gather what the API, metadata, content and
 * storage hosts received and filter it by method and path prefix. ClearRequests resets those
 * records and the sleep record. Connected must run before UploadText or ReadText, which both use
 * object.
 */
#include "tests/plugins_pellmoor/pellmoor_object.h"

namespace {
bool StartsWith(const std::string &text, const std::string &prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}
// A method of "*" matches any method. The prefix test compares only the first prefix.size()
// characters of the path, so an empty prefix or "/" matches every request.
std::vector<FakeRequest> Matching(const std::vector<FakeRequest> &all, const std::string &method,
                                  const std::string &prefix) {
  std::vector<FakeRequest> out;
  for (const auto &r : all)
    if ((method == "*" || r.method == method) && StartsWith(r.path, prefix)) out.push_back(r);
  return out;
}
}  // namespace

void PellmoorObject::SetUp() { SetFrameLogger(&log); }

void PellmoorObject::TearDown() {
  if (object) object->Release();
  object = nullptr;
  SetFrameLogger(nullptr);
}

Pellmoor *PellmoorObject::Connected() {
  object = new Pellmoor(&manager);
  // The sleeper can be called from several threads at once, as in the shared re-authorisation
  // test, so each push is made under sleepMutex.
  object->SetSleeper([this](int seconds) {
    std::lock_guard<std::mutex> lock(sleepMutex);
    sleeps.push_back(seconds);
  });
  EXPECT_EQ(0, object->SetOpt("agent", "Quillfern"));
  const int rc = object->Connect(&peers.tokens, "{\"args\":{}}");
  EXPECT_EQ(0, rc) << "Connect";
  // Connect's own requests and sleeps are cleared here, so a test counts only what happens after
  // connecting.
  ClearRequests();
  return rc == 0 ? object : nullptr;
}

std::vector<int> PellmoorObject::Sleeps() {
  std::lock_guard<std::mutex> lock(sleepMutex);
  return sleeps;
}

std::vector<FakeRequest> PellmoorObject::ApiRequests(const std::string &method,
                                                     const std::string &prefix) {
  std::vector<FakeRequest> all;
  for (FakeHttpServer *server : ServiceServers()) {
    const auto some = server->Requests();
    all.insert(all.end(), some.begin(), some.end());
  }
  return Matching(all, method, prefix);
}

std::vector<FakeHttpServer *> PellmoorObject::ServiceServers() {
  return {&drive.Api(), &drive.Metadata(), &drive.Content()};
}

std::vector<FakeRequest> PellmoorObject::StorageRequests(const std::string &prefix) {
  return Matching(drive.Storage().Requests(), "*", prefix);
}

void PellmoorObject::ClearRequests() {
  for (FakeHttpServer *server : ServiceServers()) server->ClearRequests();
  drive.Storage().ClearRequests();
  std::lock_guard<std::mutex> lock(sleepMutex);
  sleeps.clear();
}

int PellmoorObject::UploadText(const std::string &parent, const std::string &name,
                               const std::string &bytes, _FS_FILE_V2 *record, int flag) {
  BufferSource source(bytes);
  record->attr = FS_ATTR_FILE;
  record->size = static_cast<int64_t>(bytes.size());
  record->filename = name;
  char *extra = nullptr;
  const int rc = object->Upload(parent.c_str(), MakeHandle(FS_STATE_UPLOAD), &source, record, flag,
                                &extra);
  // The reason is copied before FreeMem hands the buffer back to the object; a null extra leaves
  // lastReason empty.
  lastReason = extra ? extra : "";
  object->FreeMem(extra);
  return rc;
}

int PellmoorObject::ReadText(const std::string &id, uint64_t offset, uint64_t length,
                             std::string *bytes) {
  BufferSink sink(offset);
  char *extra = nullptr;
  const int rc =
      object->Read(id.c_str(), offset, length, MakeHandle(FS_STATE_DOWNLOAD), &sink, &extra);
  lastReason = extra ? extra : "";
  object->FreeMem(extra);
  *bytes = sink.Bytes();
  return rc;
}
