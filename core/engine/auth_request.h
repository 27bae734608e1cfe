#pragma once
// The documents the host hands a sign-in object's Load when a running sync
// needs a storage signed in again or a fresh token.
#include <string>

// The maker's OAuth authorisation page and token endpoint.
extern const char *const kMakerAuthorizeUrl;
extern const char *const kMakerTokenUrl;

// The plug-in's auth-field document with "urls" replaced by {"auth","token"}, "args"
// {"type": protocolId, "app": app} and "params" {"width": 400, "height": 400,
// "title": title}. Throws AERROR JSON_PARSE_FAILED / FAILED for a field
// document that is not a JSON object.
std::string BuildAuthorizationRequest(const std::string &authFields, const std::string &protocolId,
                                      const std::string &app, const std::string &title);

// The plug-in's auth-field document, every member of the plug-in's request
// copied over it, then "urls" as above and "args" {"type": protocolName,
// "app": app}. Throws like BuildAuthorizationRequest.
std::string BuildTokenRequest(const std::string &authFields, const std::string &request,
                              const std::string &protocolName, const std::string &app);
