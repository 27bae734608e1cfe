// Which hosts get a service's sign-in, and how an address a reply hands us
// is used.
#include <gtest/gtest.h>

#include "common/http/failure_text.h"
#include "plugins/frame/request_outcome.h"
#include "plugins/frame/service_hosts.h"

namespace {

TEST(ServiceHosts, TheApisHostsOnAnyPortAndTheHostsNamedAtSignIn) {
  ServiceHosts hosts({"https://api.example.com", "https://Profile.Example.com:8443/base"});
  const struct Row {
    const char *url;
    bool own;
  } rows[] = {
      {"https://api.example.com/drive/v2/files", true},
      {"https://API.example.com:4443/upload?id=1", true},  // any port, any case
      {"https://profile.example.com/me", true},
      {"http://api.example.com/x", false},  // plain http beside an HTTPS API
      {"https://content.example.net/x", false},
      {"https://api.example.com.example.org/x", false},
      {"https://example.org/api.example.com", false},
      {"https://api.example.com@example.org/", false},
      {"https://127.0.0.2/x", false},
      {"ftp://api.example.com/x", false},
      {"file:///etc/passwd", false},
      {"api.example.com/x", false},
      {"", false},
  };
  for (const Row &row : rows) EXPECT_EQ(row.own, hosts.Owns(row.url)) << row.url;

  // A host the service names at sign-in is its own, on any port.
  EXPECT_FALSE(hosts.Owns("https://content.example.net:9443/cdproxy/nodes"));
  EXPECT_TRUE(hosts.AddNamedAtSignIn("https://content.example.net/cdproxy/"));
  EXPECT_TRUE(hosts.Owns("https://content.example.net:9443/cdproxy/nodes"));
  // Not one the sign-in could not go to.
  for (const char *named : {"http://plain.example.net/", "file:///tmp/", "not a url", ""}) {
    EXPECT_FALSE(hosts.AddNamedAtSignIn(named)) << named;
    EXPECT_FALSE(hosts.Owns(std::string(named) + "x")) << named;
  }
  // Refused, its host was not added either: not even over HTTPS.
  EXPECT_FALSE(hosts.Owns("https://plain.example.net/x"));

  // An API reached by plain http (a test pointing a plug-in at loopback):
  // its own scheme counts beside HTTPS.
  ServiceHosts local({"http://127.0.0.1:8080"});
  EXPECT_TRUE(local.Owns("http://127.0.0.1:9/x"));
  EXPECT_TRUE(local.Owns("https://127.0.0.1/x"));
  EXPECT_FALSE(local.Owns("http://127.0.0.2:8080/x"));
  EXPECT_TRUE(local.AddNamedAtSignIn("http://127.0.0.3:1/"));
  EXPECT_TRUE(local.Owns("http://127.0.0.3:2/y"));
}

TEST(ServiceHosts, AnAddressOffTheServiceGoesBareAndNoAddressNotAtAll) {
  const ServiceHosts hosts({"https://api.example.com"});
  NoteFailureText(std::string());
  EXPECT_EQ(HandedAddress::kOwnHost, CheckHandedAddress("Op", "a next page", "https://api.example.com:1/p", hosts));
  EXPECT_EQ(HandedAddress::kOtherHost,
            CheckHandedAddress("Op", "a next page", "https://cdn.example.net/p?sig=1", hosts));
  EXPECT_EQ(HandedAddress::kOtherHost, CheckHandedAddress("Op", "a next page", "http://api.example.com/p", hosts));
  EXPECT_EQ("", PendingFailureText()) << "nothing failed";
  for (const char *none : {"file:///etc/passwd", "ftp://api.example.com/p", "no address"}) {
    SCOPED_TRACE(none);
    NoteFailureText(std::string());
    EXPECT_EQ(HandedAddress::kNoAddress, CheckHandedAddress("Op", "a next page", none, hosts));
    EXPECT_EQ("the service named a next page that is no web address", PendingFailureText());
  }
  NoteFailureText(std::string());

  // A refusal there says who refused, and that no sign-in was sent.
  EXPECT_EQ("https://cdn.example.net:443 refused a request sent without the sign-in (403 Forbidden: expired)",
            UnsignedFailureText(403, "", R"({"message":"expired"})", "https://cdn.example.net/p?sig=1"));
  EXPECT_EQ("https://cdn.example.net:8443 refused a request sent without the sign-in (401 Unauthorized)",
            UnsignedFailureText(401, "", "", "https://cdn.example.net:8443/p"));
  EXPECT_EQ("503 Service Unavailable", UnsignedFailureText(503, "", "", "https://cdn.example.net/p"));
}

}  // namespace
