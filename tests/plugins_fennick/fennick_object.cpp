/*
 * Implements the fennick fixture. Each test gets the shared fake drive reset to plain behaviour
 * and a FennickDrive built directly over a recording manager, whose sleeper records waits instead
 * of sleeping. Helpers connect, upload, read and collect requests. SetUp and TearDown install and
 * remove the frame logger and clear drive scripts. Connected clears requests and waits after
 * signing in, so a test sees only its own traffic.
 */
#include "tests/plugins_fennick/fennick_object.h"

// The peers are made once per program, so every setting a previous test may have changed on the
// drive is reset here.
void FennickObject::SetUp() {
  SetFrameLogger(&log);
  drive.ClearScripts();
  drive.SetPageSize(0);
  drive.ClearRepeatedPages();
  drive.SetIgnoreRange(false);
  drive.SetLocation(FakeFennick::Location::Normal);
  for (auto named : {FakeFennick::Named::Download, FakeFennick::Named::Session, FakeFennick::Named::NextLink})
    drive.SetHost(named, FakeFennick::Host::Api);
}

void FennickObject::TearDown() {
  // The object is released rather than deleted, and the pointer is reset so a later Fresh does not
  // release it twice.
  if (object) object->Release();
  object = nullptr;
  drive.ClearScripts();
  SetFrameLogger(nullptr);
}

std::string FennickObject::SignInText() {
  return "{\"args\":{\"client_id\":\"fake-client\"},\"results\":" + peers.provider.GrantWithoutBrowser() + "}";
}

FennickDrive *FennickObject::Fresh() {
  if (object) object->Release();
  object = new FennickDrive(&manager);
  // Waits are appended under sleepMutex, the same lock that Sleeps and ClearRequests take.
  object->SetSleeper([this](int seconds) {
    std::lock_guard<std::mutex> lock(sleepMutex);
    sleeps.push_back(seconds);
  });
  return object;
}

FennickDrive *FennickObject::Connected(IProtocolAuth *auth) {
  Fresh();
  const int rc = object->Connect(auth ? auth : &peers.tokens, SignInText().c_str());
  EXPECT_EQ(0, rc) << "Connect\n" << log.Text();
  // Clearing after Connect keeps sign-in requests and waits out of the test's counts.
  ClearRequests();
  return rc == 0 ? object : nullptr;
}

std::vector<int> FennickObject::Sleeps() {
  std::lock_guard<std::mutex> lock(sleepMutex);
  return sleeps;
}

// Only the API server's requests are searched; the content and other-host servers are not.
std::vector<FakeRequest> FennickObject::Requests(const std::string &method, const std::string &prefix) {
  std::vector<FakeRequest> out;
  for (const auto &r : drive.Http().Requests())
    if ((method == "*" || r.method == method) && r.path.compare(0, prefix.size(), prefix) == 0)
      out.push_back(r);
  return out;
}

void FennickObject::ClearRequests() {
  // All three fake servers are cleared, together with the recorded waits.
  for (FakeHttpServer *server : {&drive.Http(), &drive.Content(), &drive.OtherHost()}) server->ClearRequests();
  std::lock_guard<std::mutex> lock(sleepMutex);
  sleeps.clear();
}

// An empty parent is passed as null. When the caller gives no extra, a local pointer collects the
// error text and it is freed here.
int FennickObject::UploadText(const std::string &parent, const std::string &name,
                              const std::string &bytes, _FS_FILE_V2 *record, char **extra) {
  BufferSource source(bytes);
  record->attr = FS_ATTR_FILE;
  record->size = static_cast<int64_t>(bytes.size());
  record->filename = name;
  char *text = nullptr;
  const int rc = object->Upload(parent.empty() ? nullptr : parent.c_str(), MakeHandle(FS_STATE_UPLOAD),
                                &source, record, 1, extra ? extra : &text);
  object->FreeMem(text);
  return rc;
}

int FennickObject::ReadRecord(const _FS_FILE_V2 &record, uint64_t offset, uint64_t length,
                              std::string *bytes, int *sinkCalls) {
  BufferSink sink(offset);
  auto handle = MakeHandle(FS_STATE_DOWNLOAD);
  // The handle carries the record's data block, so a listed record can be read from what the
  // listing stored. A record without one has its id looked up instead.
  handle->data = record.data.get();
  const int rc = object->Read(record.id.c_str(), offset, length, handle, &sink, nullptr);
  *bytes = sink.Bytes();
  if (sinkCalls) *sinkCalls = sink.Calls();
  return rc;
}
