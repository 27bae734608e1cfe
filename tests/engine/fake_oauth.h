#pragma once
// A sign-in object of the authorisation interface for tests: Authorize
// reports success on a thread of its own, as the library does, and Save gives
// the state it was told to hand out.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "contract/auth.h"

class FakeOAuth final : public IOAuth2_V2 {
 public:
  // What every new object's Save returns, and whether Authorize succeeds.
  static std::string &SavedState();
  static std::atomic<int> &AuthorizeResult();
  static std::atomic<int> &Made();
  static std::string &LastLoaded();
  // The factory the engine is given (GetOAuth1 / GetOAuth2).
  static bool Make(const char *name, IOAuth2_V2 **out);

  void Release() override;
  bool GetValue(const char *, char *, int *) override { return false; }
  bool Refresh() override { return true; }
  std::string Save() override { return SavedState(); }
  bool Load(const char *json) override;
  bool Authorize(IAuthCallback_V1 *callback) override;
  bool SetArg(const char *, const char *) override { return true; }
  bool RemoveArg(const char *) override { return false; }
  bool SetCArg(const char *, const char *) override { return true; }
  bool RemoveCArg(const char *) override { return false; }
  void ClearCArgs() override {}
  void SetURL(int, const char *) override {}
  void SetParam(const char *, const char *) override {}
  void SetHeader(const char *, const char *) override {}
  int GetResult(const char *, char *, int *) override { return 7006; }
  int SetResult(const char *, const char *) override { return 0; }

 private:
  ~FakeOAuth() = default;
  std::thread worker_;
};
