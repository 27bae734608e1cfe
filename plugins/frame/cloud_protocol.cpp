/*
 * Implements the shared base of the cloud protocol objects. The constructor registers the identity
 * with the manager and keeps the name the host writes back as the pid. SetOpt turns the common
 * option keys into atomic flags and the pool's proxy settings, then passes the rest to the
 * plug-in's OnOption and OnOptionField hooks. The remaining slots give fixed answers.
 */
#include "plugins/frame/cloud_protocol.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "common/aerror.h"
#include "common/guarded_call.h"
#include "plugins/frame/option_fields.h"

namespace {
// Lower-cases a copy so that option keys match in any case; a null key gives an empty text.
std::string Lower(const char *text) {
  std::string out = text ? text : "";
  for (char &c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}
}  // namespace

int64_t SpeedLimitFromText(const char *text) {
  if (!text || !*text) return 0;
  int64_t value = 0;
  for (const char *p = text; *p; ++p) {
    // Any non-digit, including a sign or a blank, makes the whole text 0, which means no limit.
    if (*p < '0' || *p > '9') return 0;
    const int digit = *p - '0';
    // Checks before multiplying that value * 10 + digit stays within INT64_MAX, so
    // "9223372036854775808" gives 0 instead of wrapping.
    if (value > (INT64_MAX - digit) / 10) return 0;
    value = value * 10 + digit;
  }
  return value;
}

CloudProtocol::CloudProtocol(IProtocolManager *manager_, const char *identity, CURLQueueBase &pool_,
                             const char *waitScaleVariable)
    : manager(manager_), pool(pool_), waits(waitScaleVariable) {
  if (!manager) return;
  // Zeroed so that a host that writes nothing leaves an empty pid.
  char buf[256] = {};
  int len = sizeof buf;
  manager->SetName(identity, buf, &len);  // the result is not examined
  // strnlen stops at the 256-byte buffer even when the host writes no NUL.
  pid.assign(buf, strnlen(buf, sizeof buf));
}

CloudProtocol::~CloudProtocol() = default;

void CloudProtocol::Release() { delete this; }

int CloudProtocol::SetQuota(uint64_t, uint64_t) { return NOT_SUPPORTED; }

int CloudProtocol::SetFileTime(const char *, std::string, std::string, std::string, _FS_FILE_V2 *,
                               char **) {
  return NOT_SUPPORTED;
}

int CloudProtocol::GetChanges(IFileChanges *, char **) { return SUCCESS; }

int CloudProtocol::SetOpt(const char *key, const char *value) {
  return GuardedCall([&] {
    const std::string name = Lower(key);
    if (name == "option_fields") {
      ReadOptionFields(value ? value : "");
    } else if (name == "allow_move") {
      // Only "true", in any case, enables it; a null or any other value turns it off.
      allowMove = value && strcasecmp(value, "true") == 0;
    } else if (name == "speedlimit") {
      speedLimit = SpeedLimitFromText(value);
    } else {
      // The plug-in's result for its own key is SetOpt's result, not SUCCESS.
      return OnOption(name, value);
    }
    return static_cast<int>(SUCCESS);
  });
}

void CloudProtocol::ReadOptionFields(const std::string &text) {
  ForEachOptionField(text, [this](const std::string &key, const Json::Value &field) {
    // "enable_move" is kept here, the proxy_* keys go to the shared pool, and a field that
    // SetProxyField refuses goes on to the plug-in.
    if (key == "enable_move")
      allowMove = FieldBool(field);
    else if (!pool.SetProxyField(key, FieldText(field)))
      OnOptionField(key, field);
  });
}

int CloudProtocol::OnOption(const std::string &, const char *) { return SUCCESS; }

void CloudProtocol::OnOptionField(const std::string &, const Json::Value &) {}

void CloudProtocol::SetQuotaCallback(void *, FS_QUOTA_CALLBACK) {}

void CloudProtocol::FreeMem(void *p) { std::free(p); }

int CloudProtocol::Reserved(void *, void *) { return SUCCESS; }

void CloudProtocol::ReportPid() {
  if (manager) manager->SetValue(pid.c_str(), "pid", pid.c_str());
}
