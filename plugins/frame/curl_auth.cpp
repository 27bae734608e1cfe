/*
 * Holds the authentication of a connection in two name-value maps, one of headers and one of query
 * parameters, both guarded by one mutex. Load pulls the bearer token out of the sign-in JSON, and
 * Apply copies both maps onto a handle while holding the lock.
 */
#include "plugins/frame/curl_auth.h"

#include "common/http/curl_impl.h"
#include "common/json_object.h"

namespace {
const char kAuthorization[] = "Authorization";
}

CURLAuth::CURLAuth(const JsonObject &signin) { Load(signin); }

void CURLAuth::Load(const JsonObject &signin) {
  if (!signin.IsValid()) return;
  const Json::Value &root = signin.Node();  // const: looking adds no member
  if (!root.isObject()) return;
  const Json::Value &results = root["results"];
  // Each check returns early, so a token that is missing or not a text never reaches
  // SetAuthorization.
  if (!results.isObject() || !results.isMember("access_token")) return;
  const Json::Value &token = results["access_token"];
  if (!token.isString()) return;
  SetAuthorization("Bearer " + token.asString());
}

void CURLAuth::SetAuthorization(const std::string &value) {
  std::lock_guard<std::mutex> lock(mutex);
  headers[kAuthorization] = value;
}

void CURLAuth::SetParam(const std::string &name, const std::string &value) {
  std::lock_guard<std::mutex> lock(mutex);
  params[name] = value;
}

std::string CURLAuth::Authorization() const {
  std::lock_guard<std::mutex> lock(mutex);
  auto found = headers.find(kAuthorization);
  return found == headers.end() ? std::string() : found->second;
}

// Goes through Authorization, so it takes the mutex once; a stored empty value counts as none.
bool CURLAuth::HasAuthorization() const { return !Authorization().empty(); }

void CURLAuth::Apply(CURLImpl *handle) const {
  if (!handle) return;
  std::lock_guard<std::mutex> lock(mutex);
  // Both loops run under one lock, so a concurrent SetAuthorization or SetParam cannot change the
  // maps midway.
  for (const auto &param : params) handle->SetParam(param.first, param.second);
  for (const auto &header : headers) handle->SetHeader(header.first, header.second);
}
