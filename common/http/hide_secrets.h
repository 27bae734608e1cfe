#pragma once
// Masks secrets in a text that is about to be logged: HTTP header lines,
// libcurl's trace texts, URLs. Replaced by "***":
// - the values of the header lines Authorization, Proxy-Authorization, Cookie,
//   Set-Cookie and X-Auth-Token (names in any case, at the start of a line);
// - the user:password part of any "scheme://user:password@host" URL;
// - query values whose name is, or ends with, token, code, secret or password
//   (any case; so also access_token, client_secret, refresh_token).
// Pure; safe from any thread.
#include <string>

std::string HideSecrets(const std::string &text);
