#pragma once
// A whole OAuth 2.0 sign-in as the program runs it, for tests: the
// authorisation library's own object (OAuth2Impl) with the headless browser
// (QF_BROWSER=headless), the account site's waiting page (QF_ACCOUNT_SITE,
// restored afterwards), and the fake provider's authorise and token
// endpoints. The caller's thread waits for the result, at most 60 s.
#include <string>

class FakeOAuthProvider;

// The object's saved state ({"args", "results", ...}) after a successful
// sign-in; "" on failure, with *error saying why. `type` is the plug-in's
// protocol id, as the program passes it.
std::string SignInHeadless(FakeOAuthProvider &provider, const std::string &siteUrl,
                           const std::string &type, std::string *error);
