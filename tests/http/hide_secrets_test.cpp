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
  };
  for (const Case &c : cases) EXPECT_EQ(HideSecrets(c.in), c.out) << c.in;
}

}  // namespace
