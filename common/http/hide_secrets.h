#pragma once
// Masks secrets in a text that may reach the user or the log (a log line, a
// report row, a message box): HTTP header lines, libcurl's trace texts, URLs,
// form and JSON bodies. Works on the raw (still escaped) text, so a caller
// that wants a decoded text decodes after masking. Replaced by "***":
// - the values of the headers Authorization, Proxy-Authorization, Cookie,
//   Set-Cookie, X-Auth-Token, X-Subject-Token, X-Storage-Token, X-Auth-Key and
//   X-Auth-User (names in any case, blanks around the name allowed), up to
//   the line's end, wherever such a header stands in a line;
// - the user:password part of any "scheme://user:password@host" URL;
// - the values of query or fragment parameters (after "?", "&" or "#"), and
//   of a form body's first pair (at the start or after a blank), whose name
//   ends with token, code, secret, password, signature, _sig or -sig, or is
//   pass, pwd, passwd, key, api_key, apikey or sig (any case; so
//   X-Amz-Signature and temp_url_sig);
// - the string values of JSON members with such a name or a secret header's
//   name ("access_token": "..."), also in JSON quoted inside a JSON string;
//   names ending with code excepted, which in JSON are error codes.
// Pure; safe from any thread. Masking a masked text changes nothing.
#include <string>

std::string HideSecrets(const std::string &text);
