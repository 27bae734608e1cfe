#pragma once
// One whole OAuth 2.0 sign-in through the authorisation library's headless
// browser against the fake provider, as a cloud plug-in's tests need it:
// sets QF_BROWSER=headless, points the account site at `siteUrl` for the
// sign-in, waits for the result and answers the sign-in object's saved state
// ({"args":{"client_id"},"results":{...}}), or "" with *result the failure.
#include <string>

class FakeOAuthProvider;

std::string SignInHeadless(FakeOAuthProvider &provider, const std::string &siteUrl,
                           const std::string &type, int *result);
