// The redirect listener seen from outside: what it takes, what it refuses,
// where it sends the browser on, which port and address it listens on.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "common/http/curl_impl.h"
#include "oauth2/oauth2_impl.h"
#include "tests/oauth2/auth_test_support.h"

namespace {

// An OAuth 2.0 object whose listener the test opens itself.
class ListenerProbe : public OAuth2Impl {
 public:
  ListenerProbe() : OAuth2Impl("") {}
  bool Open(const char *scheme) {
    // The state argument must exist before the listener opens, and State reads it with at, which
    // throws without it.
    EnsureState();
    return OpenRedirectListener(scheme);
  }
  void Stop() { StopRedirectListener(); }
  std::string State() const { return args_.at("state"); }
};

struct Hit {
  int status = 0;
  std::string location;
};

// One GET of the listener, redirects not followed.
Hit Get(int port, const std::string &pathAndQuery, const char *host = "127.0.0.1") {
  CURLImpl request;
  curl_easy_setopt(request.GetHandle(), CURLOPT_FOLLOWLOCATION, 0L);
  request.SetURL(("http://" + std::string(host) + ":" + std::to_string(port) + pathAndQuery).c_str());
  const CURLResponse response = request.Perform();
  Hit hit;
  // A transport failure comes back as a negated curl code, so any status below zero means no HTTP
  // answer at all.
  hit.status = response.code == CURLE_OK ? response.status : -static_cast<int>(response.code);
  const std::string headers = response.HeaderText();
  const size_t at = headers.find("Location: ");
  if (at != std::string::npos)
    hit.location = headers.substr(at + 10, headers.find('\r', at) - at - 10);
  return hit;
}

class RedirectListenerTest : public SignInPeers {
 protected:
  void Open() {
    // A pair of free ports gives the range a spare. The port actually bound is read back
    // afterwards, since the listener may take the second one.
    port = FreePortPair();
    ASSERT_NE(port, 0);
    probe->SetPortRange(port, port + 1);
    ASSERT_TRUE(probe->Open("http"));
    port = probe->ListenerPort();
  }
  // Released through Release when the fixture ends, as the program's objects are.
  Held<ListenerProbe> probe = Make<ListenerProbe>();
  int port = 0;
};

}  // namespace

TEST_F(RedirectListenerTest, TakesTheRedirectWithItsStateOnceAndSendsTheBrowserOn) {
  probe->SetArg("app", "Quillfern");
  probe->SetArg("name", "a b&c");
  probe->SetCArg("Tarvok-Product", "Quillfern");
  Open();
  // The redirect address uses localhost and the bound port, not 127.0.0.1.
  EXPECT_EQ(probe->Args().at("redirect_uri"), "http://localhost:" + std::to_string(port));
  const std::string state = probe->State();
  ASSERT_EQ(state.size(), 32u);

  const Hit first = Get(port, "/?code=abc&state=" + state);
  EXPECT_EQ(first.status, 301);
  // The double "?" is what the completion page reads; values are escaped.
  EXPECT_EQ(first.location, site.SiteUrl() + "/auth_completed/?app=Quillfern?app=Quillfern&name=a%20b%26c"
                                "&redirect_uri=http%3A%2F%2Flocalhost%3A" + std::to_string(port) +
                                "&state=" + state + "&Tarvok-Product=Quillfern");
  // The redirect's query pairs become results of the object.
  EXPECT_EQ(Result(*probe, "code"), "abc");
  EXPECT_EQ(Result(*probe, "state"), state);

  // A second redirect, even with the right state, changes nothing.
  EXPECT_EQ(Get(port, "/?code=other&state=" + state).status, 400);
  EXPECT_EQ(Result(*probe, "code"), "abc");
}

TEST_F(RedirectListenerTest, RefusesAnythingButItsOwnRedirectAndStillTakesThatAfterwards) {
  Open();
  const std::string state = probe->State();
  const struct {
    std::string request;
    int status;
  } refused[] = {
      {"/?code=abc&state=forged", 400},
      {"/?code=abc", 400},
      {"/?code=abc&state=" + state + "x", 400},
      {"/callback?code=abc&state=" + state, 404},
      {"/favicon.ico", 404},
      {"/", 404},
  };
  // A wrong, missing or lengthened state gives 400, and any path other than "/" gives 404. None of
  // these marks the object authorized, and the right redirect is still taken after them.
  for (const auto &r : refused) {
    SCOPED_TRACE(r.request);
    EXPECT_EQ(Get(port, r.request).status, r.status);
    EXPECT_FALSE(probe->IsAuthorized());
  }
  EXPECT_EQ(Get(port, "/?code=abc&state=" + state).status, 301);
  EXPECT_TRUE(probe->IsAuthorized());
}

TEST_F(RedirectListenerTest, StoresPiecesExactlyAsReceivedAndSkipsMalformedOnes) {
  Open();
  // "x=1=2" has two equal signs, "flag" has none and "empty" has no value, so all three are
  // dropped. The escaped "a%2Fb" is stored without unescaping.
  const Hit hit = Get(port, "/?code=a%2Fb&x=1=2&flag&empty=&state=" + probe->State());
  EXPECT_EQ(hit.status, 301);
  EXPECT_EQ(Result(*probe, "code"), "a%2Fb");
  EXPECT_EQ(Result(*probe, "state"), probe->State());
  for (const char *skipped : {"x", "flag", "empty"}) EXPECT_EQ(Result(*probe, skipped), "<absent>");
}

TEST_F(RedirectListenerTest, AnAbsentAppIsAddedEmptyAndWrittenTwice) {
  Open();
  const std::string state = probe->State();
  // Without redirect_uri, the completion address carries only app and state.
  probe->RemoveArg("redirect_uri");
  const Hit hit = Get(port, "/?state=" + state);
  // app was missing, so it is added empty and both halves of the doubled query show "app=".
  EXPECT_EQ(hit.location, site.SiteUrl() + "/auth_completed/?app=?app=&state=" + state);
  EXPECT_EQ(probe->Args().at("app"), "");
}

TEST_F(RedirectListenerTest, TakesTheNextPortWhenTheFirstIsBusyAndListensOnLoopbackOnly) {
  const int first = FreePortPair();
  ASSERT_NE(first, 0);
  // Holding the first port forces the listener onto the second port of its range.
  PortBlocker busy(first);
  ASSERT_TRUE(busy.Holding());
  probe->SetPortRange(first, first + 1);
  ASSERT_TRUE(probe->Open("http"));
  EXPECT_EQ(probe->ListenerPort(), first + 1);
  EXPECT_EQ(probe->Args().at("redirect_uri"), "http://localhost:" + std::to_string(first + 1));
  // Bound to 127.0.0.1 alone: another address of this machine finds nobody.
  EXPECT_LT(Get(first + 1, "/", "127.0.0.2").status, 0);
  EXPECT_EQ(Get(first + 1, "/").status, 404);
}

TEST_F(RedirectListenerTest, StoppedListenerHasFreedItsPort) {
  Open();
  EXPECT_EQ(Get(port, "/?state=" + probe->State()).status, 301);
  probe->Stop();
  auto next = Make<ListenerProbe>();
  // A one-port range opens only if the stopped listener really released that port.
  next->SetPortRange(port, port);
  EXPECT_TRUE(next->Open("http"));
}

TEST_F(RedirectListenerTest, NoFreePortMeansNoSignInNoCallbackAndOneLogLine) {
  const int first = FreePortPair();
  PortBlocker busy(first);
  auto auth = Make<OAuth2Impl>("");
  Configure(*auth);
  // The range holds only the blocked port, so the listener cannot open.
  auth->SetPortRange(first, first);
  RecordingCallback callback;
  // Authorize fails at once. Releasing the object afterwards must not fire the callback either.
  EXPECT_FALSE(auth->Authorize(&callback));
  auth.reset();
  EXPECT_EQ(callback.Calls(), 0);
  EXPECT_EQ(log.Count("[AUTH      ] Authorization port open failed"), 1u);
  // The provider received no authorise request.
  EXPECT_TRUE(provider.AuthorizeRequests().empty());
}
