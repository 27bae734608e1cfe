#pragma once
// The host's token service as a cloud plug-in meets it, backed by the fake
// OAuth provider: every ValidateCredentials answers a fresh 64 KiB heap
// buffer {"results":{<tokens the provider just issued>}} (null while told to
// refuse); FreeMem frees it. Counts the calls and the buffers not given back.
#include <atomic>
#include <string>
#include <vector>

#include "core/contract/host_services.h"

class FakeOAuthProvider;

class ProviderTokenAuth final : public IProtocolAuth {
 public:
  explicit ProviderTokenAuth(FakeOAuthProvider &provider) : provider_(provider) {}
  char *ValidateCredentials(IProtocol_V2 *requester, const char *request) override;
  void FreeMem(char *p) override;

  void SetRefuse(bool refuse) { refuse_ = refuse; }
  int Calls() const { return calls_; }
  int Outstanding() const { return outstanding_; }

 private:
  FakeOAuthProvider &provider_;
  std::atomic<bool> refuse_{false};
  std::atomic<int> calls_{0};
  std::atomic<int> outstanding_{0};
};
