/*
 * Reads the frame-wide JSON setting from the environment at every call and turns its members into
 * endpoint overrides and a certificate choice. CloudEndpoint and CloudCAFile both go through
 * SettingText, and ApplyCloudCertificates uses CloudCAFile.
 */
#include "plugins/frame/cloud_endpoints.h"

#include <curl/curl.h>

#include <cstdlib>

#include "common/http/curl_impl.h"
#include "common/json_object.h"

const char *const kCloudEndpointsVariable = "QF_CLOUD_ENDPOINTS";

namespace {

// The member's text from the setting; false when there is none.
bool SettingText(const char *key, std::string *out) {
  const char *raw = std::getenv(kCloudEndpointsVariable);
  // An unset or empty variable means no override, and nothing is parsed.
  if (!raw || !*raw) return false;
  try {
    JsonObject setting(raw);
    const Json::Value &root = setting.Node();
    if (!root.isObject() || !root.isMember(key) || !root[key].isString()) return false;
    *out = root[key].asString();
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

std::string CloudEndpoint(const char *key, const char *builtIn) {
  std::string value;
  // An empty override text also falls back to builtIn.
  if (key && SettingText(key, &value) && !value.empty()) return value;
  return builtIn ? builtIn : "";
}

std::string CloudCAFile() {
  std::string value;
  return SettingText("ca_file", &value) ? value : std::string();
}

void ApplyCloudCertificates(CURLImpl &handle) {
  const std::string file = CloudCAFile();
  if (file.empty()) {
    handle.SetCABundle();
    return;
  }
  const size_t slash = file.rfind('/');
  // The bundle directory keeps its trailing slash: "/tmp/ca/ca.pem" gives "/tmp/ca/", and a bare
  // file name gives "./".
  handle.SetCABundle(slash == std::string::npos ? std::string("./") : file.substr(0, slash + 1));
  if (CURL *h = handle.GetHandle()) curl_easy_setopt(h, CURLOPT_CAINFO, file.c_str());
}
