#pragma once
// Texts that reach a report row, a message box or a log line, each with what
// must be shown of it: every form in which a secret can stand, its value
// alone masked and the rest of the text kept; every other text (file names,
// prose, error codes) shown whole. One table for HideSecrets itself and for
// each writer that masks what it shows.
#include <vector>

struct SecretText {
  const char *in;
  const char *out;
};

inline const std::vector<SecretText> &SecretTexts() {
  static const std::vector<SecretText> texts = {
      // --- secret forms ---
      // Header lines: the value up to the line's end.
      {"Authorization: Bearer abc\r\n", "Authorization: ***\r\n"},
      {"GET / HTTP/1.1\r\nhost: x\r\nauthorization: Basic Ym9i\r\nCookie: a=b; c=d\r\nAccept: */*\r\n\r\n",
       "GET / HTTP/1.1\r\nhost: x\r\nauthorization: ***\r\nCookie: ***\r\nAccept: */*\r\n\r\n"},
      {"Proxy-Authorization: Basic eA==\r\n", "Proxy-Authorization: ***\r\n"},
      {"Proxy-Authorization: NTLM TlRMTVNTUAABAAAA==\r\n", "Proxy-Authorization: ***\r\n"},
      {"set-cookie: sid=1; Path=/\r\n", "set-cookie: ***\r\n"},
      {"X-Auth-Token: tok\r\n", "X-Auth-Token: ***\r\n"},
      {"Authorization : Basic Ym9i\r\n", "Authorization : ***\r\n"},
      {" authorization:Bearer x\r\n", " authorization: ***\r\n"},
      {"\tX-Auth-Token\t: t\r\n", "\tX-Auth-Token\t: ***\r\n"},
      {"X-Subject-Token: gAAAA\r\n", "X-Subject-Token: ***\r\n"},
      {"x-storage-token: AUTH_tk\r\n", "x-storage-token: ***\r\n"},
      {"X-Auth-Key: k\r\nX-Auth-User: acct:user\r\n", "X-Auth-Key: ***\r\nX-Auth-User: ***\r\n"},
      {"Authorization: SharedKey acct:c2ln\r\n", "Authorization: ***\r\n"},
      {"Authorization: Digest username=\"bob\", realm=\"r\", response=\"6629fae4\"\r\n",
       "Authorization: ***\r\n"},
      {"line one\nerror: X-Auth-Key:k\nline three", "line one\nerror: X-Auth-Key: ***\nline three"},
      // A header whose value reads like a file name is a header all the same,
      // also after a path elsewhere on the line.
      {"Cookie: recipes.txt\r\n", "Cookie: ***\r\n"},
      {"/reports : 401: X-Auth-Token: list.txt refused", "/reports : 401: X-Auth-Token: *** refused"},
      // A header line's value is a value even when it reads like a word.
      {"GET / HTTP/1.1\r\nAuthorization: sekritkeyvalue\r\nCookie: sessionid\r\n\r\n",
       "GET / HTTP/1.1\r\nAuthorization: ***\r\nCookie: ***\r\n\r\n"},
      // A header quoted in a sentence: the scheme and its credentials, the
      // cookie pairs or the one token; what follows stays.
      {"401 Unauthorized: Authorization: Bearer x", "401 Unauthorized: Authorization: ***"},
      {"Upload failed : 401 Unauthorized: Authorization: Bearer abc123 (expired), sign in again",
       "Upload failed : 401 Unauthorized: Authorization: *** (expired), sign in again"},
      {"Copy failed : 403 Forbidden: X-Auth-Token: AUTH_tk (see log)",
       "Copy failed : 403 Forbidden: X-Auth-Token: *** (see log)"},
      {"sent (Cookie: sid=1) and Set-Cookie:a=b\r\nAccept: */*\r\n",
       "sent (Cookie: ***) and Set-Cookie: ***\r\nAccept: */*\r\n"},
      {"[NETWORK   ] [HEADER   >>] Set-Cookie: sid=abc; Path=/; HttpOnly",
       "[NETWORK   ] [HEADER   >>] Set-Cookie: ***"},
      {"proxy said Proxy-Authorization : Basic eA==", "proxy said Proxy-Authorization : ***"},
      {"401: Authorization: Digest username=\"bob\", realm=\"r\", response=\"6629fae4\", opaque=\"o\" (retrying)",
       "401: Authorization: *** (retrying)"},
      {"sent Authorization: AWS4-HMAC-SHA256 Credential=AK/20260101/s3/aws4_request, "
       "SignedHeaders=host;x-amz-date, Signature=fe5f80f7 and got 403",
       "sent Authorization: *** and got 403"},
      {"denied: Authorization: OAuth oauth_consumer_key=\"k\", oauth_signature=\"s%2B\" end",
       "denied: Authorization: *** end"},
      {"account server: Authorization: Token t0k3n refused", "account server: Authorization: *** refused"},
      {"401: Authorization: eyJhbGciOi.eyJzdWIi.c2ln (expired)", "401: Authorization: *** (expired)"},
      {"401: Authorization: SharedKey acct:c2ln (retrying)", "401: Authorization: *** (retrying)"},
      {"sent Authorization: \"Bearer x\" twice", "sent Authorization: \"***\" twice"},
      // A cookie quoted in a sentence, as a trace line, a JSON message or a
      // page shows it: a quoted value up to its closing quote ('\"' in a
      // JSON string); any other up to ";" or a blank, with every character
      // a cookie value may hold, less what closes the text around it.
      {"> Set-Cookie: sid=\"S3cr3t\"; Path=/", "> Set-Cookie: ***"},
      {"{\"message\":\"rejected Cookie: sid=\\\"S3cr3t\\\"\"}", "{\"message\":\"rejected Cookie: ***\"}"},
      {"{\"error\":\"bad Cookie: sid=\\\"S3cr\\\\\\\"3t\\\"; theme=dark, see log\"}",
       "{\"error\":\"bad Cookie: ***, see log\"}"},
      {"<p>rejected Cookie: sid=\"S3cr3t\"</p>", "<p>rejected Cookie: ***</p>"},
      {"x Cookie: sid=S3cr3t&VALUE", "x Cookie: ***"},
      {"x Cookie: sid=S3#cr'3(t)<a>[b]{c}; lang=en end", "x Cookie: *** end"},
      {"<p>Your request carried Cookie: sid=S3cr3t&amp;x; theme=dark</p>",
       "<p>Your request carried Cookie: ***</p>"},
      {"sent (Cookie: sid=S3(cr)3t) and 'Cookie: sid=a(b)c' twice",
       "sent (Cookie: ***) and 'Cookie: ***' twice"},
      // Auth-params with blanks around their "=".
      {"x Authorization: Digest username = \"bob\", response = \"S3cr3t\"", "x Authorization: ***"},
      // A token68's one "=" of padding before a word of the sentence: the
      // word stays; a list going on after such a value is one of params.
      {"x Authorization: Basic Ym9iOmE= failed", "x Authorization: *** failed"},
      {"x Authorization: Digest nc= 00000001, response=\"S3cr3t\" end", "x Authorization: *** end"},
      {"401: Authorization: Digest username= \"bob\", realm =\"r\", nc = 00000001, response = \"S3cr3t\" (retrying)",
       "401: Authorization: *** (retrying)"},
      {"{\"m\":\"401: Authorization: Digest username = \\\"bob\\\", response = \\\"S3cr3t\\\" end\"}",
       "{\"m\":\"401: Authorization: *** end\"}"},
      // What follows a masked value stays, masked again too.
      {"x Authorization: Digest a=\"b\".", "x Authorization: ***."},
      // A word glued to a quoted value is the value's; a header glued to a
      // value is one of its own.
      {"x Authorization: Digest a=\"b\"c, d=\"S3\" end", "x Authorization: *** end"},
      {"x Cookie: a=b:Authorization: Bearer S3cr3t", "x Cookie: ***Authorization: ***"},
      // An escaped quote ends a form value: its backslash stays with it.
      {"x Cookie: 'sid  access_token=\\'", "x Cookie: 'sid  access_token=***\\'"},
      // Header lines inside a JSON string, after its escaped line breaks.
      {"{\"trace\":\"Host: x\\r\\nAuthorization: Bearer abc123\\r\\nAccept: */*\\r\\n\"}",
       "{\"trace\":\"Host: x\\r\\nAuthorization: ***\\r\\nAccept: */*\\r\\n\"}"},
      {"\"Host: x\\r\\nAuthorization: Bearer abc123\\r\\n\"", "\"Host: x\\r\\nAuthorization: ***\\r\\n\""},
      {"{\"sent\":\"Cookie: sid=abc\",\"status\":401}", "{\"sent\":\"Cookie: ***\",\"status\":401}"},
      {"\"Host: x\\r\\nAuthorization: AbCdEfGh\\r\\n\"", "\"Host: x\\r\\nAuthorization: ***\\r\\n\""},
      {"{\"m\":\"401: Authorization: \\\"Bearer x\\\" end\"}", "{\"m\":\"401: Authorization: \\\"***\\\" end\"}"},
      // Header names with "=".
      {"Authorization=Bearer abc123", "Authorization=***"},
      {"headers: Authorization=Bearer abc123, Accept=*/*", "headers: Authorization=***, Accept=*/*"},
      {"/hook?Authorization=Bearer%20abc123&x=1", "/hook?Authorization=***&x=1"},
      // User info in URLs.
      {"https://bob:pw@host/p", "https://***@host/p"},
      {"ftp://bob@host:21/", "ftp://***@host:21/"},
      {"Issue another request to this URL: 'http://u:p@h/x?code=1&b=2'",
       "Issue another request to this URL: 'http://***@h/x?code=***&b=2'"},
      // Raw text: an escaped "/" or "&" inside a secret stays under the mask.
      {"http://bob:LEAK%2FPASSWORD@host/p?password=A%26B&x=1", "http://***@host/p?password=***&x=1"},
      // Query and fragment values.
      {"/cb?code=abc&state=xyz", "/cb?code=***&state=xyz"},
      {"/t?access_token=a%20b&refresh_token=r&Client_Secret=s&password=p&keep=1#frag",
       "/t?access_token=***&refresh_token=***&Client_Secret=***&password=***&keep=1#frag"},
      {"GET /x?token=abc HTTP/1.1\r\n", "GET /x?token=*** HTTP/1.1\r\n"},
      {"Location: https://h/cb?code=zz\r\n", "Location: https://h/cb?code=***\r\n"},
      {"&code=", "&code=***"},
      {"Location: https://app/cb#access_token=T1&token_type=bearer&state=s\r\n",
       "Location: https://app/cb#access_token=***&token_type=bearer&state=s\r\n"},
      {"Issue another request to this URL: 'https://h/cb#id_token=J&code=C'",
       "Issue another request to this URL: 'https://h/cb#id_token=***&code=***'"},
      {"/q?pass=a&pwd=b&passwd=c&key=d&api_key=e&APIKEY=f&sig=g&signature=h&keyword=kept",
       "/q?pass=***&pwd=***&passwd=***&key=***&api_key=***&APIKEY=***&sig=***&signature=***&keyword=kept"},
      {"/q?cookie=abc&x=1", "/q?cookie=***&x=1"},
      {"{\"body\":\"{\\\"url\\\":\\\"https://h/cb?code=abc\\\"}\"}",
       "{\"body\":\"{\\\"url\\\":\\\"https://h/cb?code=***\\\"}\"}"},
      {"GET https://s3/b/k?X-Amz-Algorithm=AWS4&X-Amz-Credential=AK%2F1&X-Amz-Signature=abc123&X-Amz-Expires=60",
       "GET https://s3/b/k?X-Amz-Algorithm=AWS4&X-Amz-Credential=AK%2F1&X-Amz-Signature=***&X-Amz-Expires=60"},
      {"https://h/v1/AUTH_a/c/o?temp_url_sig=da39a3ee&temp_url_expires=1700000000",
       "https://h/v1/AUTH_a/c/o?temp_url_sig=***&temp_url_expires=1700000000"},
      {"/dl?signature=s1&sig=s2&X-Amz-Security-Token=t", "/dl?signature=***&sig=***&X-Amz-Security-Token=***"},
      // Form bodies.
      {"refresh_token=1%2F%2Fr&client_id=c&client_secret=s&grant_type=refresh_token",
       "refresh_token=***&client_id=c&client_secret=***&grant_type=refresh_token"},
      {"body: code=abc&redirect_uri=x", "body: code=***&redirect_uri=x"},
      {"body: key=k1&name=a", "body: key=***&name=a"},
      {"Upload failed : wrong password=hunter2 (see log)", "Upload failed : wrong password=*** (see log)"},
      // JSON members, with any white space around the colon.
      {"{\"access_token\":\"ya29.A\",\"expires_in\":3600,\"refresh_token\": \"1//r\",\"token_type\":\"Bearer\"}",
       "{\"access_token\":\"***\",\"expires_in\":3600,\"refresh_token\": \"***\",\"token_type\":\"Bearer\"}"},
      {"{\"access_token\":\n  \"abc123\",\n  \"token_type\": \"bearer\"}",
       "{\"access_token\":\n  \"***\",\n  \"token_type\": \"bearer\"}"},
      {"{\r\n  \"password\"\r\n  :\r\n  \"p\"\r\n}", "{\r\n  \"password\"\r\n  :\r\n  \"***\"\r\n}"},
      {"400 Bad Request: {\"client_secret\" : \"s\\\"x\", \"id_token\":\"J\"}",
       "400 Bad Request: {\"client_secret\" : \"***\", \"id_token\":\"***\"}"},
      {"{\"headers\":{\"Authorization\":\"Bearer x\",\"X-Auth-Token\":\"t\"}}",
       "{\"headers\":{\"Authorization\":\"***\",\"X-Auth-Token\":\"***\"}}"},
      {"{\"password\":\"p\",\"user\":\"u\"}", "{\"password\":\"***\",\"user\":\"u\"}"},
      // A value ends where its string does, escapes counted: "\\" is one
      // escaped backslash and the quote after it closes the string; "\"" is
      // a quote of the value. A value cut off runs to the text's end.
      {"{\"access_token\":\"ab\\\\\",\"x\":\"kept\"}", "{\"access_token\":\"***\",\"x\":\"kept\"}"},
      {"{\"access_token\":\"a\\\\\\\\\",\"x\":\"kept\"}", "{\"access_token\":\"***\",\"x\":\"kept\"}"},
      {"{\"access_token\":\"a\\\\\\\"b\",\"x\":\"kept\"}", "{\"access_token\":\"***\",\"x\":\"kept\"}"},
      {"{\"access_token\":\"abc", "{\"access_token\":\"***"},
      {"{\"access_token\":\"ab\\\"", "{\"access_token\":\"***"},
      {"{\"x\":\"a\\\\\",\"password\":\"p\\\\\"}", "{\"x\":\"a\\\\\",\"password\":\"***\"}"},
      // JSON inside a JSON string, pretty-printed or not.
      {"{\"body\":\"{\\\"refresh_token\\\":\\\"r\\\"}\"}", "{\"body\":\"{\\\"refresh_token\\\":\\\"***\\\"}\"}"},
      {"{\"body\":\"{\\n  \\\"refresh_token\\\" :\\n  \\\"r1\\\"\\n}\"}",
       "{\"body\":\"{\\n  \\\"refresh_token\\\" :\\n  \\\"***\\\"\\n}\"}"},
      // Escapes are doubled there: '\"' closes the value, '\\\"' is a quote
      // of it, '\\\\' a backslash of it; a bare '"' ends the enclosing string.
      {"{\"body\":\"{\\\"refresh_token\\\":\\\"r\\\\\\\\\\\",\\\"x\\\":\\\"kept\\\"}\"}",
       "{\"body\":\"{\\\"refresh_token\\\":\\\"***\\\",\\\"x\\\":\\\"kept\\\"}\"}"},
      {"{\"body\":\"{\\\"refresh_token\\\":\\\"r\\\\\\\"s\\\",\\\"x\\\":\\\"kept\\\"}\"}",
       "{\"body\":\"{\\\"refresh_token\\\":\\\"***\\\",\\\"x\\\":\\\"kept\\\"}\"}"},
      {"{\"body\":\"{\\\"refresh_token\\\":\\\"r1\",\"n\":2}", "{\"body\":\"{\\\"refresh_token\\\":\\\"***\",\"n\":2}"},
      {"{\"body\":\"{\\\"refresh_token\\\":\\\"r1", "{\"body\":\"{\\\"refresh_token\\\":\\\"***"},
      // The same end for quoted credentials, header values and query values.
      {"401: Authorization: Digest username=\"bo\\\\\", response=\"r\\\"x\" (retrying)",
       "401: Authorization: *** (retrying)"},
      {"{\"m\":\"401: Authorization: Digest username=\\\"b\\\\\\\"o\\\", response=\\\"r\\\" end\"}",
       "{\"m\":\"401: Authorization: *** end\"}"},
      {"sent Authorization: \"Bear\\\"er x\" twice", "sent Authorization: \"***\" twice"},
      {"{\"m\":\"401: Authorization: \\\"Bear\\\\\\\"er\\\" end\"}", "{\"m\":\"401: Authorization: \\\"***\\\" end\"}"},
      {"{\"sent\":\"Cookie: a\\\\\",\"n\":1}", "{\"sent\":\"Cookie: ***\",\"n\":1}"},
      {"{\"url\":\"https://h/cb?code=ab\\\\\",\"x\":\"kept\"}", "{\"url\":\"https://h/cb?code=***\",\"x\":\"kept\"}"},
      // Masked texts stay as they are.
      {"Authorization: ***", "Authorization: ***"},
      {"x Authorization: ***.", "x Authorization: ***."},
      {"/dl?temp_url_sig=***&code=***", "/dl?temp_url_sig=***&code=***"},
      {"{\"access_token\": \"***\"}", "{\"access_token\": \"***\"}"},

      // --- ordinary texts, shown whole ---
      {"plain text, no secrets", "plain text, no secrets"},
      {"", ""},
      {"?", "?"},
      {"http://host/p?a@b", "http://host/p?a@b"},
      {"https://h/page#section", "https://h/page#section"},
      {"/dl?design=kept&config=kept", "/dl?design=kept&config=kept"},
      {"X-Storage-Url: https://h/v1/AUTH_a\r\n", "X-Storage-Url: https://h/v1/AUTH_a\r\n"},
      {"X-Authorization-Hint: visible\r\n", "X-Authorization-Hint: visible\r\n"},
      {"Unauthorized: no Authorization header was sent", "Unauthorized: no Authorization header was sent"},
      {"{\"error\":{\"code\":\"itemNotFound\",\"message\":\"gone\"}}",
       "{\"error\":{\"code\":\"itemNotFound\",\"message\":\"gone\"}}"},
      // File names and filter patterns with everyday words before "=".
      {"my key=notes.txt", "my key=notes.txt"},
      {"[PROTOCOL  ] Protocol::Upload id [/docs], name [my key=notes.txt]",
       "[PROTOCOL  ] Protocol::Upload id [/docs], name [my key=notes.txt]"},
      {"Upload failed : cannot write /docs/my key=notes.txt (disk full)",
       "Upload failed : cannot write /docs/my key=notes.txt (disk full)"},
      {"{\"name\":\"my key=notes.txt\",\"size\":3}", "{\"name\":\"my key=notes.txt\",\"size\":3}"},
      {"Filtered by key=*.bak", "Filtered by key=*.bak"},
      // A path ending in a header's name is a file's name, no header: field
      // names are tokens, never holding a "/".
      {"/reports/cookie: recipes.txt : Not copied : the name is not valid UTF-8",
       "/reports/cookie: recipes.txt : Not copied : the name is not valid UTF-8"},
      {"/reports/authorization: plan.txt : Not copied : the name is too long",
       "/reports/authorization: plan.txt : Not copied : the name is too long"},
      {"/shared/X-Auth-Token: list.txt : Not copied : the name is not valid UTF-8",
       "/shared/X-Auth-Token: list.txt : Not copied : the name is not valid UTF-8"},
      {"Upload failed : cannot write /docs/cookie: recipes.txt (disk full)",
       "Upload failed : cannot write /docs/cookie: recipes.txt (disk full)"},
      {"Read failed : /docs/cookie=recipes.txt is gone", "Read failed : /docs/cookie=recipes.txt is gone"},
      {"{\"name\":\"/reports/cookie: recipes.txt\",\"size\":3}",
       "{\"name\":\"/reports/cookie: recipes.txt\",\"size\":3}"},
      {"Read failed : error code=42 from the server", "Read failed : error code=42 from the server"},
      {"Upload failed : pass=through mode is off", "Upload failed : pass=through mode is off"},
      // Prose that names a header.
      {"Upload failed : 403 Forbidden (authorization: the folder is read-only), try later",
       "Upload failed : 403 Forbidden (authorization: the folder is read-only), try later"},
      {"Read failed : the server wants authorization: sign in again from the account panel",
       "Read failed : the server wants authorization: sign in again from the account panel"},
      {"Upload failed : authorization: failed, sign in again", "Upload failed : authorization: failed, sign in again"},
      {"Read failed : no cookie: none was sent", "Read failed : no cookie: none was sent"},
      {"{\"x\":\"Authorization:\", \"y\":\"z\"}", "{\"x\":\"Authorization:\", \"y\":\"z\"}"},
  };
  return texts;
}
