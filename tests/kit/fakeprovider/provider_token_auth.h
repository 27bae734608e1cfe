#pragma once
// The host's token service as a cloud plug-in meets it, backed by the fake
// OAuth provider: every ValidateCredentials answers a fresh 64 KiB heap
// buffer {"results":{<tokens the provider just issued>}} (null while told to
// refuse); FreeMem frees it. A request whose "args" object holds "resource"
// gets a token issued for that resource (as the host's refresh with that
// request would). Counts the calls, the resources asked for and the buffers
// not given back.
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "contract/host_services.h"

class FakeOAuthProvider;

class ProviderTokenAuth final : public IProtocolAuth {
 public:
  explicit ProviderTokenAuth(FakeOAuthProvider &provider) : provider_(provider) {}
  char *ValidateCredentials(IProtocol_V2 *requester, const char *request) override;
  void FreeMem(char *p) override;

  void SetRefuse(bool refuse) { refuse_ = refuse; }
  int Calls() const { return calls_; }
  int Outstanding() const { return outstanding_; }
  // The request texts in order of arrival.
  std::vector<std::string> RequestTexts() const;

 private:
  FakeOAuthProvider &provider_;
  std::atomic<bool> refuse_{false};
  std::atomic<int> calls_{0};
  std::atomic<int> outstanding_{0};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
};
