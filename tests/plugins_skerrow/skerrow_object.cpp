/*
 * Builds a skerrow object of either edition against the program-wide fake drive, puts the drive's
 * shared settings back before each test and releases the object after it. Made creates the object
 * and routes its waits into a list guarded by a mutex. Connected also runs Connect with the peers'
 * token service, then clears what Connect sent, so each test sees only its own requests and waits.
 * Requests, UploadText and ReadText are thin wrappers over the drive's recorded traffic and the
 * object's Upload and Read.
 */
#include "tests/plugins_skerrow/skerrow_object.h"

#include "plugins/frame/frame_log.h"
#include "plugins/skerrow/skerrow_hosts.h"

void SkerrowObject::SetUp() {
  SetFrameLogger(&log);
  // The drive outlives each test, so every setting a test may change is put back here.
  drive.ClearScripts();
  drive.SetPageSize(200);
  drive.ClearRepeatedPages();
  drive.SetIgnoreRange(false);
  drive.SetNextLinkOrigin("");
  drive.SetUploadHost(FakeSkerrow::Host::Api);
  drive.SetKeepBytes(true);
  drive.SetDiscovery({drive.BusinessEntry()});
  peers.tokens.SetRefuse(false);
  ClearRequests();
}

void SkerrowObject::TearDown() {
  if (object) object->Release();
  object = nullptr;
  SetFrameLogger(nullptr);
}

SkerrowBiz *SkerrowObject::Made(bool personal) {
  if (object) object->Release();
  object = personal ? static_cast<SkerrowBiz *>(new Skerrow("", &manager, kSkerrowIdentity))
                    : new SkerrowBiz("", &manager, kSkerrowBizIdentity);
  // Waits are recorded, not slept; the mutex is the one Sleeps and ClearRequests take.
  object->SetSleeper([this](int seconds) {
    std::lock_guard<std::mutex> lock(sleepMutex);
    sleeps.push_back(seconds);
  });
  return object;
}

SkerrowBiz *SkerrowObject::Connected(bool personal) {
  Made(personal);
  const int rc = object->Connect(&peers.tokens, "{\"args\":{}}");
  EXPECT_EQ(0, rc) << "Connect\n" << log.Text();
  ClearRequests();
  return rc == 0 ? object : nullptr;
}

std::vector<int> SkerrowObject::Sleeps() {
  std::lock_guard<std::mutex> lock(sleepMutex);
  return sleeps;
}

std::vector<FakeRequest> SkerrowObject::Requests(const std::string &method, const std::string &prefix) {
  std::vector<FakeRequest> out;
  for (const auto &r : drive.Http().Requests())
    if ((method == "*" || r.method == method) && r.path.compare(0, prefix.size(), prefix) == 0)
      out.push_back(r);
  return out;
}

void SkerrowObject::ClearRequests() {
  for (FakeHttpServer *server : {&drive.Http(), &drive.UploadPort(), &drive.OtherHost()}) server->ClearRequests();
  std::lock_guard<std::mutex> lock(sleepMutex);
  sleeps.clear();
}

int SkerrowObject::UploadText(const char *parent, const std::string &name, const std::string &bytes,
                              _FS_FILE_V2 *record) {
  BufferSource source(bytes);
  record->attr = FS_ATTR_FILE;
  record->size = static_cast<int64_t>(bytes.size());
  record->filename = name;
  return object->Upload(parent, MakeHandle(FS_STATE_UPLOAD), &source, record, 1, nullptr);
}

int SkerrowObject::ReadText(const std::string &id, uint64_t offset, uint64_t length, std::string *bytes) {
  BufferSink sink(offset);
  const int rc = object->Read(id.c_str(), offset, length, MakeHandle(FS_STATE_DOWNLOAD), &sink, nullptr);
  *bytes = sink.Bytes();
  return rc;
}
