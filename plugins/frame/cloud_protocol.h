#pragma once
// What every cloud protocol object shares, as a base class: the identity
// handshake with the host, the instance id ("pid"), the allow-move flag, the
// speed limit, the SetOpt keys common to the cloud plug-ins and the slots
// that are the same everywhere. A plug-in derives from it, implements the
// remaining IProtocol_V2 operations and overrides what differs.
//
// Common SetOpt keys (compared without regard to case; always answered 0
// unless the value cannot be read):
//   "option_fields"  the option groups: "enable_move" -> allow-move, the five
//                    proxy_* fields -> the library's pool; other fields go to
//                    OnOptionField. 6001 for a text that is not a JSON array,
//                    1 for an "enable_move" that is not a boolean.
//   "allow_move"     allow-move = (value is "true", any case)
//   "speedlimit"     bytes per second as decimal text; anything else 0 (none)
// Every other key goes to OnOption.
#include <atomic>
#include <cstdint>
#include <string>
#include <utility>

#include "contract/protocol.h"
#include "plugins/frame/curl_queue.h"
#include "plugins/frame/token_refresh.h"
#include "plugins/frame/wait.h"

namespace Json {
class Value;
}

// The factor of the waits between attempts of the plug-ins that have no
// variable of their own (wait.h).
constexpr const char *kCloudWaitScaleVariable = "QF_CLOUD_WAIT_SCALE";

class CloudProtocol : public IProtocol_V2 {
 public:
  // Registers with the manager (may be null): SetName(identity, 256-byte
  // buffer); the text the host writes becomes the pid. `pool` is the
  // library's handle pool, whose proxy settings "option_fields" writes.
  // Waits between attempts scale by `waitScaleVariable` (wait.h).
  CloudProtocol(IProtocolManager *manager, const char *identity, CURLQueueBase &pool,
                const char *waitScaleVariable = kCloudWaitScaleVariable);

  // Destroys the object. Any thread, once.
  void Release() override;
  // 6 (NOT_SUPPORTED).
  int SetQuota(uint64_t total, uint64_t second) override;
  // 6 (NOT_SUPPORTED): the service keeps its own times. A plug-in whose
  // service takes them overrides it.
  int SetFileTime(const char *id, std::string crtime, std::string lasttime, std::string modtime,
                  _FS_FILE_V2 *out, char **extra) override;
  // 0, nothing reported (plug-ins with a change feed override it).
  int GetChanges(IFileChanges *sink, char **extra) override;
  // The common keys above, then OnOption. Before Connect, on the host's thread.
  int SetOpt(const char *key, const char *value) override;
  // Nothing: the cloud plug-ins ask no quota callback.
  void SetQuotaCallback(void *user, FS_QUOTA_CALLBACK fn) override;
  // free(p); null allowed.
  void FreeMem(void *p) override;
  // 0.
  int Reserved(void *a, void *b) override;

  const std::string &Pid() const { return pid; }
  IProtocolManager *Manager() const { return manager; }
  bool AllowMove() const { return allowMove.load(); }
  int64_t SpeedLimit() const { return speedLimit.load(); }
  CURLQueueBase &Pool() const { return pool; }
  // How waits between attempts sleep; tests inject a sleeper that records
  // the seconds. Any thread.
  const WaitSleeper &Waits() const { return waits; }
  void SetSleeper(Sleeper sleeper) { waits.Set(std::move(sleeper)); }
  void Sleep(int seconds) const { waits.Sleep(seconds); }
  // The refreshes of refused tokens (plug-ins that ask the host for fresh
  // ones). Any thread.
  TokenRefresh &Refreshes() const { return refreshes; }

 protected:
  virtual ~CloudProtocol();

  // A key the common ones do not cover (lower case): its result is SetOpt's.
  virtual int OnOption(const std::string &lowerKey, const char *value);
  // A field of "option_fields" the common ones do not cover.
  virtual void OnOptionField(const std::string &key, const Json::Value &field);
  // Reports the pid back to the host: SetValue(pid, "pid", pid).
  void ReportPid();
  // Replaces the pid (plug-ins that take the host's "pid" option); before
  // Connect, like every SetOpt.
  void SetPid(const std::string &value) { pid = value; }

 private:
  void ReadOptionFields(const std::string &text);

  IProtocolManager *manager;
  std::string pid;
  CURLQueueBase &pool;
  std::atomic<bool> allowMove{false};
  std::atomic<int64_t> speedLimit{0};
  WaitSleeper waits;
  mutable TokenRefresh refreshes;
};

// The decimal value of a speed limit text; 0 when it is not a whole
// non-negative number that fits 64 bits.
int64_t SpeedLimitFromText(const char *text);
