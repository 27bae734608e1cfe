#pragma once
// Masks secrets in a text that may reach the user or the log (a log line, a
// report row, a message box): HTTP header lines, libcurl's trace texts, URLs,
// form and JSON bodies. Works on the raw (still escaped) text, so a caller
// that wants a decoded text decodes after masking. The value alone becomes
// "***", up to its own end; the text after it stays as it was:
// - the values of the headers Authorization, Proxy-Authorization, Cookie,
//   Set-Cookie, X-Auth-Token, X-Subject-Token, X-Storage-Token, X-Auth-Key and
//   X-Auth-User (names in any case, blanks around the name allowed), after ":"
//   or "=": at a line's start, or after an escaped line break inside a JSON
//   string, up to the end of that header line; inside a sentence, a scheme
//   and its credentials ("Bearer x", "Digest a=\"b\", c = d"), the cookie
//   pairs (a quoted value up to its closing quote, any other up to ";", a
//   blank or a character no cookie value holds, less a bracket, quote or
//   end tag that closes the text around it), or the one token; a quoted
//   value there ends on its line, and a secret header glued to a value
//   ("sid=1)(Authorization: ...") is one of its own. In a sentence the
//   mask with no letter or digit glued to it is a masked value and stays.
//   A word of prose after "Authorization:" or "Cookie:" ("authorization:
//   sign in again") is no value and stays, and so does a path ending in
//   such a name ("/reports/cookie: recipes.txt" is a file's name);
// - the user:password part of any "scheme://user:password@host" URL;
// - the values of query or fragment parameters (after "?", "&" or "#"), and
//   of form pairs (at the start or after a blank), whose name ends with
//   token, code, secret, password, signature, _sig or -sig, or is pass, pwd,
//   passwd, key, api_key, apikey or sig (any case; so X-Amz-Signature and
//   temp_url_sig), up to "&", a blank, a quote or an escaped quote. A form
//   pair named by an everyday word (key, pass, sig, ...code) counts only
//   when another pair follows it: "my key=notes.txt" is a file name;
// - the string values of JSON members with such a name or a secret header's
//   name ("access_token": "..."), with any white space or line break around
//   the colon, also in JSON quoted inside a JSON string; names ending with
//   code excepted, which in JSON are error codes.
// A quoted value ends where its string does, escapes counted ("\\" is one
// escaped backslash, "\"" a quote of the value), or at the text's end (in
// a sentence, at its line's end).
// Pure; safe from any thread. Masking a masked text changes nothing. Takes
// time in proportion to the text's length, whatever the text holds (a
// server's reply, a log line of any size).
#include <string>

std::string HideSecrets(const std::string &text);
