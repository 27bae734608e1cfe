#include "core/engine/auth_request.h"

#include "common/aerror.h"
#include "common/json_object.h"

const char *const kMakerAuthorizeUrl = "https://accounts.quillfern.app/oauth/";
const char *const kMakerTokenUrl = "https://api.quillfern.app/token/";

namespace {

// An object document; an empty or null text gives an empty object.
JsonObject ParseObject(const std::string &text) {
  if (text.empty()) return JsonObject();
  JsonObject root(text.data(), static_cast<int>(text.size()));
  if (!root.IsValid()) return JsonObject();
  if (!root.Node().isObject()) throw FAILED;
  return root;
}

// The member as an object view: kept when it already is one (so a stored
// "client_id" in "args" survives), otherwise a new empty object.
JsonObject Member(JsonObject &root, const char *name) {
  if (!root.Has(name) || !root.Get(name).Node().isObject()) root.Set(name, JsonObject());
  return root[name];
}

// "urls" is replaced whole: an endpoint a plug-in's field list or a stored
// state names must never reach the sign-in object.
void SetUrlsAndArgs(JsonObject &root, const std::string &type, const std::string &app) {
  JsonObject urls;
  urls.Set("auth", kMakerAuthorizeUrl);
  urls.Set("token", kMakerTokenUrl);
  root.Set("urls", urls);
  JsonObject args = Member(root, "args");
  args.Set("type", type);
  args.Set("app", app);
}

}  // namespace

std::string BuildAuthorizationRequest(const std::string &authFields, const std::string &protocolId,
                                      const std::string &app, const std::string &title) {
  JsonObject root = ParseObject(authFields);
  SetUrlsAndArgs(root, protocolId, app);
  JsonObject params = Member(root, "params");
  params.Set("width", 400);
  params.Set("height", 400);
  params.Set("title", title);
  return root.ToString();
}

std::string BuildTokenRequest(const std::string &authFields, const std::string &request,
                              const std::string &protocolName, const std::string &app) {
  JsonObject root = ParseObject(authFields);
  const JsonObject overlay = ParseObject(request);
  // Member by member, not by path: a name may hold "/".
  for (const std::string &name : overlay.GetMemberNames()) root.Node()[name] = overlay.Node()[name];
  SetUrlsAndArgs(root, protocolName, app);
  return root.ToString();
}
