#include "core/engine/auth_request.h"

#include <json/reader.h>
#include <json/writer.h>

#include <memory>

#include "common/aerror.h"

const char *const kMakerAuthorizeUrl = "https://accounts.quillfern.app/oauth/authorize";
const char *const kMakerTokenUrl = "https://api.quillfern.app/oauth/token";

namespace {

Json::Value ParseObject(const std::string &text) {
  Json::Value root(Json::objectValue);
  if (text.empty()) return root;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors))
    throw JSON_PARSE_FAILED;
  if (root.isNull()) return Json::Value(Json::objectValue);
  if (!root.isObject()) throw FAILED;
  return root;
}

std::string Write(const Json::Value &root) {
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  return Json::writeString(writer, root);
}

// Members are set inside an existing object (so a stored "client_id" in
// "args" survives), or in a new one.
Json::Value &Member(Json::Value &root, const char *name) {
  if (!root[name].isObject()) root[name] = Json::Value(Json::objectValue);
  return root[name];
}

void SetUrls(Json::Value &root) {
  Member(root, "urls");
  root["urls"]["auth"] = kMakerAuthorizeUrl;
  root["urls"]["token"] = kMakerTokenUrl;
}

}  // namespace

std::string BuildAuthorizationRequest(const std::string &authFields, const std::string &protocolId,
                                      const std::string &app, const std::string &title) {
  Json::Value root = ParseObject(authFields);
  SetUrls(root);
  Member(root, "args");
  root["args"]["type"] = protocolId;
  root["args"]["app"] = app;
  Member(root, "params");
  root["params"]["width"] = 400;
  root["params"]["height"] = 400;
  root["params"]["title"] = title;
  return Write(root);
}

std::string BuildTokenRequest(const std::string &authFields, const std::string &request,
                              const std::string &protocolName, const std::string &app) {
  Json::Value root = ParseObject(authFields);
  const Json::Value overlay = ParseObject(request);
  for (const std::string &name : overlay.getMemberNames()) root[name] = overlay[name];
  SetUrls(root);
  Member(root, "args");
  root["args"]["type"] = protocolName;
  root["args"]["app"] = app;
  return Write(root);
}
