/*
 * Writes proxy settings into a plug-in's option JSON. The text is parsed with JsonCpp, every proxy
 * field object in the groups is collected, and each gets its value from the QNetworkProxy. When
 * there are none, all five fields are created in the first group's first data object. The result
 * is written back as compact JSON.
 */
#include "core/engine/proxy_fill.h"

#include <json/reader.h>
#include <json/writer.h>

#include <memory>
#include <sstream>
#include <vector>

#include "common/aerror.h"

std::string ProxyTypeText(QNetworkProxy::ProxyType type) {
  switch (type) {
    case QNetworkProxy::Socks5Proxy: return "SOCKS5";
    case QNetworkProxy::NoProxy: return "No proxy";
    case QNetworkProxy::HttpProxy: return "HTTP with TUNNEL";
    // Other types, such as the default or caching proxies, map to "", and callers then leave
    // proxy_type unset.
    default: return "";
  }
}

namespace {

const char *const kProxyFields[] = {"proxy_type", "proxy_host", "proxy_port", "proxy_user",
                                    "proxy_password"};

std::string ProxyValue(const std::string &field, const QNetworkProxy &proxy) {
  if (field == "proxy_type") return ProxyTypeText(proxy.type());
  if (field == "proxy_host") return proxy.hostName().toStdString();
  if (field == "proxy_port") return std::to_string(proxy.port());
  if (field == "proxy_user") return proxy.user().toStdString();
  // Reached only for the five listed fields, so any field past type, host, port and user is the
  // password.
  return proxy.password().toStdString();
}

bool IsProxyField(const std::string &name) {
  for (const char *field : kProxyFields)
    if (name == field) return true;
  return false;
}

}  // namespace

std::string FillProxyFields(const std::string &optionFields, const QNetworkProxy &proxy) {
  Json::Value root;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  if (!reader->parse(optionFields.data(), optionFields.data() + optionFields.size(), &root,
                     &errors))
    throw JSON_PARSE_FAILED;
  if (!root.isArray()) throw FAILED;
  const std::string typeText = ProxyTypeText(proxy.type());
  std::vector<std::pair<Json::Value *, std::string>> found;
  for (Json::Value &group : root) {
    if (!group.isObject() || !group["data"].isArray()) continue;
    for (Json::Value &object : group["data"]) {
      if (!object.isObject()) continue;
      // Members whose value is not an object, such as a bare string, are skipped rather than
      // overwritten.
      for (const std::string &name : object.getMemberNames())
        if (IsProxyField(name) && object[name].isObject()) found.emplace_back(&object[name], name);
    }
  }
  if (!found.empty()) {
    for (auto &field : found) {
      // A proxy type with no text keeps the field's existing value.
      if (field.second == "proxy_type" && typeText.empty()) continue;
      (*field.first)["value"] = ProxyValue(field.second, proxy);
    }
  } else {
    if (root.empty() || !root[0].isObject()) throw FAILED;
    Json::Value &data = root[0]["data"];
    // A missing data member reads as null; it is made an empty array and then given one empty
    // object to hold the fields.
    if (data.isNull()) data = Json::Value(Json::arrayValue);
    if (!data.isArray()) throw FAILED;
    if (data.empty()) data.append(Json::Value(Json::objectValue));
    Json::Value &object = data[0];
    if (!object.isObject()) throw FAILED;
    for (const char *field : kProxyFields) {
      if (std::string(field) == "proxy_type" && typeText.empty()) continue;
      object[field]["value"] = ProxyValue(field, proxy);
    }
  }
  Json::StreamWriterBuilder writer;
  // Empty indentation writes the whole document on one line.
  writer["indentation"] = "";
  return Json::writeString(writer, root);
}
