/*
 * Defines the fixture's set-up and tear-down and its helpers around one shared fake service. SetUp
 * applies the peers' service, routes the frame log into the fixture's log and clears scripts and
 * recorded requests; TearDown releases the object and unhooks the logger. Connected signs a new
 * Lantry in and installs it as the object only on success. The request helpers filter the recorded
 * api or content requests by method and path prefix.
 */
#include "tests/plugins_lantry/lantry_world.h"

#include "plugins/frame/frame_log.h"
#include "tests/kit/signin/sign_in.h"

LantryPeers &Peers() {
  static LantryPeers *peers = new LantryPeers();  // lives until the program ends
  return *peers;
}

std::string LantryLibrary() { return QF_LANTRY_LIBRARY; }

void LantryObject::SetUp() {
  peers.service.Apply();
  SetFrameLogger(&log);
  service.ClearScripts();
  ClearRequests();
}

void LantryObject::TearDown() {
  if (object) object->Release();
  object = nullptr;
  service.ClearScripts();
  SetFrameLogger(nullptr);
}

Lantry *LantryObject::Connected() {
  Lantry *made = new Lantry(&manager);
  const std::string signin = TokenSignIn(peers.provider);
  const int rc = made->Connect(nullptr, signin.c_str());
  // On failure the current object is kept, the new one is released, and null is returned; callers
  // check this with ASSERT_NE.
  if (rc != 0) {
    ADD_FAILURE() << "Connect gave " << rc << "\n" << log.Text();
    made->Release();
    return nullptr;
  }
  // A second Connected releases the previous object before replacing it, so only one stays live.
  if (object) object->Release();
  object = made;
  return made;
}

namespace {
std::vector<FakeRequest> Matching(const std::vector<FakeRequest> &all, const std::string &method,
                                  const std::string &prefix) {
  std::vector<FakeRequest> out;
  for (const auto &r : all)
    if ((method == "*" || r.method == method) && r.path.compare(0, prefix.size(), prefix) == 0) out.push_back(r);
  return out;
}
}  // namespace

std::vector<FakeRequest> LantryObject::ApiRequests(const std::string &method, const std::string &prefix) {
  return Matching(service.Api().Requests(), method, prefix);
}

std::vector<FakeRequest> LantryObject::ContentRequests(const std::string &method, const std::string &prefix) {
  return Matching(service.Content().Requests(), method, prefix);
}

size_t LantryObject::RequestCount() {
  return service.Api().RequestCount() + service.Content().RequestCount();
}

void LantryObject::ClearRequests() {
  service.Api().ClearRequests();
  service.Content().ClearRequests();
}
