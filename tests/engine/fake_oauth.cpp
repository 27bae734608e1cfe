/*
 * Holds the fake sign-in's shared test state in function-local statics, counts the objects the
 * factory makes, records the last JSON loaded, and reports Authorize's preset result from a worker
 * thread that Release joins before deleting the object.
 */
#include "tests/engine/fake_oauth.h"

std::string &FakeOAuth::SavedState() {
  static std::string state;
  return state;
}
std::atomic<int> &FakeOAuth::AuthorizeResult() {
  static std::atomic<int> result{0};
  return result;
}
std::atomic<int> &FakeOAuth::Made() {
  static std::atomic<int> made{0};
  return made;
}
std::string &FakeOAuth::LastLoaded() {
  static std::string loaded;
  return loaded;
}

bool FakeOAuth::Make(const char *, IOAuth2_V2 **out) {
  ++Made();
  *out = new FakeOAuth();
  return true;
}

void FakeOAuth::Release() {
  if (worker_.joinable()) worker_.join();  // as the library: waits for its thread
  delete this;
}

bool FakeOAuth::Load(const char *json) {
  LastLoaded() = json ? json : "";
  return true;
}

bool FakeOAuth::Authorize(IAuthCallback_V1 *callback) {
  const int result = AuthorizeResult().load();
  // The result is read before the thread starts, so a later change to AuthorizeResult does not
  // affect this call.
  worker_ = std::thread([callback, result] { callback->OnAuthResult(result); });
  return true;
}
