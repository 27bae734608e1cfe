#pragma once
// How cloud plug-in tests get the sign-in text a host hands to Connect.
#include <string>

class FakeOAuthProvider;

// The whole interactive sign-in: the authorisation library's OAuth 2.0
// object, its headless browser (QF_BROWSER=headless) at the provider's
// authorise and token endpoints, the account site at siteUrl; `type` names
// the plug-in. Answers the object's saved state ({"args":{...},"results":
// {"access_token",...}}), or "" when the sign-in did not succeed (*result
// then holds its error).
std::string HeadlessSignIn(FakeOAuthProvider &provider, const std::string &siteUrl,
                           const std::string &type, int *result = nullptr);

// A sign-in text as a host stores it, without the browser:
// {"args":{"client_id":<the provider's client>},"results":{"access_token":<fresh>}}.
// With withClientId false the "args" member is left out.
std::string TokenSignIn(FakeOAuthProvider &provider, bool withClientId = true);
