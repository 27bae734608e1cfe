#include "common/http/hide_secrets.h"

#include <gtest/gtest.h>

namespace {

TEST(HideSecrets, MasksSecretHeadersUserInfoAndSecretQueryValues) {
  struct Case {
    const char *in;
    const char *out;
  } cases[] = {
      {"Authorization: Bearer abc\r\n", "Authorization: ***\r\n"},
      {"GET / HTTP/1.1\r\nhost: x\r\nauthorization: Basic Ym9i\r\nCookie: a=b; c=d\r\nAccept: */*\r\n\r\n",
       "GET / HTTP/1.1\r\nhost: x\r\nauthorization: ***\r\nCookie: ***\r\nAccept: */*\r\n\r\n"},
      {"Proxy-Authorization: Basic eA==\r\n", "Proxy-Authorization: ***\r\n"},
      {"set-cookie: sid=1; Path=/\r\n", "set-cookie: ***\r\n"},
      {"X-Auth-Token: tok\r\n", "X-Auth-Token: ***\r\n"},
      {"X-Authorization-Hint: visible\r\n", "X-Authorization-Hint: visible\r\n"},
      {"https://bob:pw@host/p", "https://***@host/p"},
      {"ftp://bob@host:21/", "ftp://***@host:21/"},
      {"http://host/p?a@b", "http://host/p?a@b"},
      {"Issue another request to this URL: 'http://u:p@h/x?code=1&b=2'",
       "Issue another request to this URL: 'http://***@h/x?code=***&b=2'"},
      {"/cb?code=abc&state=xyz", "/cb?code=***&state=xyz"},
      {"/t?access_token=a%20b&refresh_token=r&Client_Secret=s&password=p&keep=1#frag",
       "/t?access_token=***&refresh_token=***&Client_Secret=***&password=***&keep=1#frag"},
      {"GET /x?token=abc HTTP/1.1\r\n", "GET /x?token=*** HTTP/1.1\r\n"},
      {"Location: https://h/cb?code=zz\r\n", "Location: https://h/cb?code=***\r\n"},
      {"plain text, no secrets", "plain text, no secrets"},
      {"", ""},
      {"?", "?"},
      {"&code=", "&code=***"},
      // Raw text: an escaped "/" or "&" inside a secret stays under the mask.
      {"http://bob:LEAK%2FPASSWORD@host/p?password=A%26B&x=1",
       "http://***@host/p?password=***&x=1"},
      // A fragment carries tokens as a query does (implicit grant, Location).
      {"Location: https://app/cb#access_token=T1&token_type=bearer&state=s\r\n",
       "Location: https://app/cb#access_token=***&token_type=bearer&state=s\r\n"},
      {"Issue another request to this URL: 'https://h/cb#id_token=J&code=C'",
       "Issue another request to this URL: 'https://h/cb#id_token=***&code=***'"},
      {"https://h/page#section", "https://h/page#section"},
      // Header names with blanks around them.
      {"Authorization : Basic Ym9i\r\n", "Authorization : ***\r\n"},
      {" authorization:Bearer x\r\n", " authorization: ***\r\n"},
      {"\tX-Auth-Token\t: t\r\n", "\tX-Auth-Token\t: ***\r\n"},
      // Object-store headers.
      {"X-Subject-Token: gAAAA\r\n", "X-Subject-Token: ***\r\n"},
      {"x-storage-token: AUTH_tk\r\n", "x-storage-token: ***\r\n"},
      {"X-Auth-Key: k\r\nX-Auth-User: acct:user\r\n", "X-Auth-Key: ***\r\nX-Auth-User: ***\r\n"},
      {"X-Storage-Url: https://h/v1/AUTH_a\r\n", "X-Storage-Url: https://h/v1/AUTH_a\r\n"},
      // Query names that hold passwords, keys and signatures.
      {"/q?pass=a&pwd=b&passwd=c&key=d&api_key=e&APIKEY=f&sig=g&signature=h&keyword=kept",
       "/q?pass=***&pwd=***&passwd=***&key=***&api_key=***&APIKEY=***&sig=***&signature=***&keyword=kept"},
  };
  for (const Case &c : cases) EXPECT_EQ(HideSecrets(c.in), c.out) << c.in;
}

// Every form in which the plug-ins send or receive a secret, wherever it
// stands in a text that reaches a report row, a box or the log.
TEST(HideSecrets, MasksEverySecretFormAnywhereInAText) {
  struct Case {
    const char *in;
    const char *out;
  } cases[] = {
      // A header quoted inside a failure text, not at the line's start.
      {"401 Unauthorized: Authorization: Bearer x", "401 Unauthorized: Authorization: ***"},
      {"Copy failed : 403 Forbidden: X-Auth-Token: AUTH_tk (see log)",
       "Copy failed : 403 Forbidden: X-Auth-Token: ***"},
      {"sent (Cookie: sid=1) and Set-Cookie:a=b\r\nAccept: */*\r\n",
       "sent (Cookie: ***\r\nAccept: */*\r\n"},
      {"proxy said Proxy-Authorization : Basic eA==", "proxy said Proxy-Authorization : ***"},
      {"line one\nerror: X-Auth-Key:k\nline three", "line one\nerror: X-Auth-Key: ***\nline three"},
      // Header names as part of other words or without a colon stay.
      {"Unauthorized: no Authorization header was sent", "Unauthorized: no Authorization header was sent"},
      {"X-Authorization-Hint: visible", "X-Authorization-Hint: visible"},
      // Signed URLs: object stores and pre-signed downloads.
      {"GET https://s3/b/k?X-Amz-Algorithm=AWS4&X-Amz-Credential=AK%2F1&X-Amz-Signature=abc123&X-Amz-Expires=60",
       "GET https://s3/b/k?X-Amz-Algorithm=AWS4&X-Amz-Credential=AK%2F1&X-Amz-Signature=***&X-Amz-Expires=60"},
      {"https://h/v1/AUTH_a/c/o?temp_url_sig=da39a3ee&temp_url_expires=1700000000",
       "https://h/v1/AUTH_a/c/o?temp_url_sig=***&temp_url_expires=1700000000"},
      {"/dl?signature=s1&sig=s2&X-Amz-Security-Token=t", "/dl?signature=***&sig=***&X-Amz-Security-Token=***"},
      {"/dl?design=kept&config=kept", "/dl?design=kept&config=kept"},
      // Already masked texts stay as they are.
      {"Authorization: ***", "Authorization: ***"},
      {"/dl?temp_url_sig=***&code=***", "/dl?temp_url_sig=***&code=***"},
      {"{\"access_token\": \"***\"}", "{\"access_token\": \"***\"}"},
      // Tokens in JSON bodies the plug-ins receive or send.
      {"{\"access_token\":\"ya29.A\",\"expires_in\":3600,\"refresh_token\": \"1//r\",\"token_type\":\"Bearer\"}",
       "{\"access_token\":\"***\",\"expires_in\":3600,\"refresh_token\": \"***\",\"token_type\":\"Bearer\"}"},
      {"400 Bad Request: {\"client_secret\" : \"s\\\"x\", \"id_token\":\"J\"}",
       "400 Bad Request: {\"client_secret\" : \"***\", \"id_token\":\"***\"}"},
      {"{\"headers\":{\"Authorization\":\"Bearer x\",\"X-Auth-Token\":\"t\"}}",
       "{\"headers\":{\"Authorization\":\"***\",\"X-Auth-Token\":\"***\"}}"},
      {"{\"password\":\"p\",\"user\":\"u\"}", "{\"password\":\"***\",\"user\":\"u\"}"},
      // JSON inside a JSON string.
      {"{\"body\":\"{\\\"refresh_token\\\":\\\"r\\\"}\"}", "{\"body\":\"{\\\"refresh_token\\\":\\\"***\\\"}\"}"},
      // Error codes in JSON stay readable.
      {"{\"error\":{\"code\":\"itemNotFound\",\"message\":\"gone\"}}",
       "{\"error\":{\"code\":\"itemNotFound\",\"message\":\"gone\"}}"},
      // A form body the plug-ins send to a token address.
      {"refresh_token=1%2F%2Fr&client_id=c&client_secret=s&grant_type=refresh_token",
       "refresh_token=***&client_id=c&client_secret=***&grant_type=refresh_token"},
      {"body: code=abc&redirect_uri=x", "body: code=***&redirect_uri=x"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(HideSecrets(c.in), c.out) << c.in;
    EXPECT_EQ(HideSecrets(c.out), c.out) << "masking twice changes nothing: " << c.out;
  }
}

}  // namespace
