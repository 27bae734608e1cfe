#pragma once
// Masks secrets in a text that is about to be logged: HTTP header lines,
// libcurl's trace texts, URLs. Works on the raw (still escaped) text, so a
// caller that wants a decoded text decodes after masking. Replaced by "***":
// - the values of the header lines Authorization, Proxy-Authorization, Cookie,
//   Set-Cookie, X-Auth-Token, X-Subject-Token, X-Storage-Token, X-Auth-Key and
//   X-Auth-User (names in any case, blanks around the name allowed);
// - the user:password part of any "scheme://user:password@host" URL;
// - the values of query or fragment parameters (after "?", "&" or "#") whose
//   name is, or ends with, token, code, secret or password, or is pass, pwd,
//   passwd, key, api_key, apikey, sig or signature (any case).
// Pure; safe from any thread.
#include <string>

std::string HideSecrets(const std::string &text);
