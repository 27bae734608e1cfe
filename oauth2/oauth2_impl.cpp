// OAuth2Impl: construction, the tables and the interface operations that
// read and write them (Save, Load, GetValue, GetResult and the setters).
#include "oauth2/oauth2_impl.h"

#include <chrono>
#include <cstring>

#include "common/aerror.h"
#include "common/json_object.h"

namespace {

int64_t SteadyNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

const char *Text(const char *value) { return value ? value : ""; }

// Copies value and its zero into buf when *len bytes hold both.
bool CopyOut(const std::string &value, char *buf, int *len) {
  if (!buf || !len || *len < 0 || value.size() + 1 > static_cast<size_t>(*len)) return false;
  memcpy(buf, value.c_str(), value.size() + 1);
  *len = static_cast<int>(value.size());
  return true;
}

// The member of a Load document as a table: false when it is neither null
// nor an object, or holds an object or array. Null gives an empty table.
template <typename Map>
bool ReadTable(const Json::Value &member, Map *table) {
  if (member.isNull()) {
    table->clear();
    return true;
  }
  if (!member.isObject()) return false;
  Map loaded;
  for (const std::string &name : member.getMemberNames()) {
    const Json::Value &value = member[name];
    if (value.isObject() || value.isArray()) return false;
    loaded[name] = value.isNull() ? std::string() : value.asString();
  }
  *table = std::move(loaded);
  return true;
}

// table[name] = value ("" for a null value); false for a null name.
bool Store(OAuth2Impl::Table &table, const char *name, const char *value) {
  try {
    if (!name) return false;
    table[name] = Text(value);
    return true;
  } catch (...) {
    return false;
  }
}

// Erases table[name]; false when it was absent.
bool Erase(OAuth2Impl::Table &table, const char *name) {
  try {
    return name && table.erase(name) > 0;
  } catch (...) {
    return false;
  }
}

}  // namespace

OAuth2Impl::OAuth2Impl(const char *name) : name_(Text(name)), clock_(SteadyNow) {}

OAuth2Impl::~OAuth2Impl() {
  EndSignIn();
  browser_.reset();
  listener_.reset();
}

void OAuth2Impl::EndSignIn() {
  // A window still open would keep the worker waiting for a person; on the
  // GUI thread that wait could never end. Closing it ends the sign-in.
  if (browser_) browser_->Close();
  if (listener_) {
    listener_->Stop();
    listener_->Join();
  }
  if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) worker_.join();
}

void OAuth2Impl::Release() {
  try {
    delete this;
  } catch (...) {
  }
}

void OAuth2Impl::SetPortRange(int first, int last) {
  firstPort_ = first;
  lastPort_ = last;
}

bool OAuth2Impl::GetValue(const char *name, char *buf, int *len) {
  try {
    if (!name || !CheckExpiry()) return false;
    std::lock_guard<std::mutex> lock(resultsLock_);
    const auto found = results_.find(name);
    return found != results_.end() && CopyOut(found->second, buf, len);
  } catch (...) {
    return false;
  }
}

int OAuth2Impl::GetResult(const char *name, char *buf, int *len) {
  try {
    if (!name) return AUTH_KEY_NOT_FOUND;
    const auto found = results_.find(name);
    if (found == results_.end()) return AUTH_KEY_NOT_FOUND;
    return CopyOut(found->second, buf, len) ? SUCCESS : INSUFFICIENT_BUFFER;
  } catch (...) {
    return FAILED;
  }
}

int OAuth2Impl::SetResult(const char *name, const char *value) {
  try {
    if (name && value) results_[name] = value;
    return SUCCESS;
  } catch (...) {
    return FAILED;
  }
}

std::string OAuth2Impl::Save() {
  try {
    JsonObject document;
    Json::Value &root = document.Node();
    const auto clientId = args_.find("client_id");
    if (clientId != args_.end()) {
      root["args"]["client_id"] = clientId->second;
    } else {
      root["args"] = Json::Value::null;
    }
    if (results_.empty()) {
      root["results"] = Json::Value::null;
    } else {
      for (const auto &entry : results_) root["results"][entry.first] = entry.second;
    }
    return document.ToString();
  } catch (...) {
    return "{\"args\":null,\"results\":null}\n";
  }
}

bool OAuth2Impl::Load(const char *json) {
  try {
    if (!json) return true;
    JsonObject document(json);
    const Json::Value &root = document.Node();
    if (!root.isObject()) return false;
    // In this order; a table read before a bad member keeps what it got.
    if (root.isMember("urls") && !ReadTable(root["urls"], &urls_)) return false;
    if (root.isMember("args") && !ReadTable(root["args"], &args_)) return false;
    if (root.isMember("cargs") && !ReadTable(root["cargs"], &cargs_)) return false;
    if (root.isMember("params") && !ReadTable(root["params"], &params_)) return false;
    if (root.isMember("results") && !ReadTable(root["results"], &results_)) return false;
    if (root.isMember("headers") && !ReadTable(root["headers"], &headers_)) return false;
    return true;
  } catch (...) {
    return false;
  }
}

bool OAuth2Impl::SetArg(const char *name, const char *value) { return Store(args_, name, value); }
bool OAuth2Impl::RemoveArg(const char *name) { return Erase(args_, name); }
bool OAuth2Impl::SetCArg(const char *name, const char *value) { return Store(cargs_, name, value); }
bool OAuth2Impl::RemoveCArg(const char *name) { return Erase(cargs_, name); }

void OAuth2Impl::ClearCArgs() { cargs_.clear(); }

void OAuth2Impl::SetURL(int kind, const char *url) {
  static const char *const kKinds[] = {"auth", "token", "logout", "req"};
  try {
    if (kind >= 1 && kind <= 4 && url) urls_[kKinds[kind - 1]] = url;
  } catch (...) {
  }
}

void OAuth2Impl::SetParam(const char *name, const char *value) {
  try {
    if (name && value) params_[name] = value;
  } catch (...) {
  }
}

void OAuth2Impl::SetHeader(const char *name, const char *value) {
  try {
    if (name && value) headers_[name] = value;
  } catch (...) {
  }
}

bool OAuth2Impl::IsAuthorized() {
  std::lock_guard<std::mutex> lock(resultsLock_);
  return !results_.empty();
}

bool OAuth2Impl::IsAuthorizedThunk(void *self) {
  try {
    return static_cast<OAuth2Impl *>(self)->IsAuthorized();
  } catch (...) {
    return false;
  }
}

std::string OAuth2Impl::BaseAddress(const char *tail) const {
  std::string address = name_;
  if (address.empty() || address.back() != '/') address += '/';
  return address + tail;
}

std::string OAuth2Impl::UrlOr(const char *kind, const char *fallback) const {
  const auto found = urls_.find(kind);
  return found != urls_.end() ? found->second : BaseAddress(fallback);
}
