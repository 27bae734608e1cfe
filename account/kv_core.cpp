// KvCore's construction, members and wiring.
#include "account/kv_core.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace {

const char kDefaultBaseUrl[] = "https://api.tarvok.com";

std::string WithoutTrailingSlash(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

}  // namespace

KvCore::KvCore(const char *product)
    : product_(product ? product : ""), baseUrl_(kDefaultBaseUrl) {}

KvCore::~KvCore() = default;

std::string KvCore::DefaultBaseUrl() { return kDefaultBaseUrl; }

void KvCore::SetBaseUrl(const char *url) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A null URL leaves the base URL empty.
  baseUrl_ = WithoutTrailingSlash(url ? url : "");
}

std::string KvCore::GetBaseUrl() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return baseUrl_;
}

void KvCore::SetToken(std::string token) {
  std::lock_guard<std::mutex> lock(mutex_);
  token_ = std::move(token);
  // Signing out also resets the account to its zero record; the session and info rows stay as they
  // were.
  if (token_.empty()) account_ = AccountInfo();
}

std::string KvCore::GetToken() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return token_;
}

// Reads only the kept id and never starts ComputeDeviceId, so it is "" until GetDeviceId has
// succeeded.
std::string KvCore::DeviceIdMember() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return deviceId_;
}

void KvCore::SetSession(std::string session) {
  std::lock_guard<std::mutex> lock(mutex_);
  session_ = std::move(session);
}

std::string KvCore::GetSession() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return session_;
}

AccountInfo KvCore::GetAccount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return account_;
}

std::deque<InfoRow> KvCore::GetInfoRows() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return infoRows_;
}

void KvCore::SetInfoRows(JsonObject rows) {
  std::deque<InfoRow> built;
  // Rows are built outside the lock; a member whose AsString throws stops the loop, keeping the
  // rows read before it.
  try {
    for (const std::string &name : rows.GetMemberNames()) {
      InfoRow row;
      row.name = QString::fromStdString(name);
      row.value = QString::fromStdString(rows[name.c_str()].AsString());
      built.push_back(row);
    }
  } catch (...) {
    // A member that is no text ends the rows there.
  }
  // The finished list replaces the old one in a single step, so readers never see a partial list.
  std::lock_guard<std::mutex> lock(mutex_);
  infoRows_ = std::move(built);
}

// log_ is atomic, so it is set without the lock.
void KvCore::SetLogger(ILogger *log) { log_ = log; }

void KvCore::SetErrorReceiver(QObject *receiver) {
  std::lock_guard<std::mutex> lock(mutex_);
  errorReceiver_ = receiver;
}

void KvCore::SetLocaleProvider(std::function<std::string()> provider) {
  std::lock_guard<std::mutex> lock(mutex_);
  localeProvider_ = std::move(provider);
}

void KvCore::SetDiskSerialProvider(DiskSerialProvider provider) {
  std::lock_guard<std::mutex> lock(mutex_);
  diskSerial_ = std::move(provider);
}

void KvCore::SetAdapterProvider(AdapterProvider provider) {
  std::lock_guard<std::mutex> lock(mutex_);
  adapters_ = std::move(provider);
}
