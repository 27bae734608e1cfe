#pragma once
// The bearer-header holder: turns the sign-in document a host hands to
// Connect into "Authorization: Bearer <access token>" and puts it (and any
// query parameters a plug-in adds) on the handles it is applied to. Owned by
// the protocol object through a shared pointer and replaced whole at each
// Connect; every operation takes the holder's mutex. The token never reaches
// the log (CURLLogger masks the header).
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

class CURLImpl;
class JsonObject;

class CURLAuth {
 public:
  CURLAuth() = default;
  // A holder loaded from the sign-in document.
  explicit CURLAuth(const JsonObject &signin);
  virtual ~CURLAuth() = default;
  CURLAuth(const CURLAuth &) = delete;
  CURLAuth &operator=(const CURLAuth &) = delete;

  // When "/results/access_token" is a text: Authorization = "Bearer " + it.
  // Otherwise nothing changes (a header loaded earlier stays). Any thread.
  void Load(const JsonObject &signin);
  // Stores the value under "Authorization", replacing an earlier one.
  void SetAuthorization(const std::string &value);
  // A query parameter added to every handle applied to (replaces one of that name).
  void SetParam(const std::string &name, const std::string &value);
  // The "Authorization" value, "" when none is loaded.
  std::string Authorization() const;
  // True when an "Authorization" value is loaded.
  bool HasAuthorization() const;

  // Copies the parameters, then the headers, onto the handle; each replaces
  // an entry of the same name already on it. A null handle is ignored.
  virtual void Apply(CURLImpl *handle) const;
  template <typename T>
  void Apply(const std::shared_ptr<T> &handle) const {
    Apply(static_cast<CURLImpl *>(handle.get()));
  }

 private:
  mutable std::mutex mutex;
  std::unordered_map<std::string, std::string> params;
  std::unordered_map<std::string, std::string> headers;
};
