// Token requests take the proxy the user configured (Qt's application proxy).
#include <gtest/gtest.h>

#include <QNetworkProxy>

#include "oauth2/oauth2_impl.h"
#include "oauth2/oauth_curl.h"
#include "tests/kit/fakehttp/test_proxy.h"
#include "tests/oauth2/auth_test_support.h"

TEST(QtProxy, OnlySocks5AndHttpProxiesAreTaken) {
  const struct {
    QNetworkProxy::ProxyType type;
    int expected;
  } cases[] = {
      {QNetworkProxy::Socks5Proxy, 2},        {QNetworkProxy::HttpProxy, 3},
      {QNetworkProxy::NoProxy, 0},            {QNetworkProxy::DefaultProxy, 0},
      {QNetworkProxy::HttpCachingProxy, 0},   {QNetworkProxy::FtpCachingProxy, 0},
  };
  // Socks5 maps to type 2 and Http to type 3. Every other Qt type maps to 0, and then host, port
  // and credentials are not checked.
  for (const auto &c : cases) {
    const CURLProxy mapped = CurlProxyFor(QNetworkProxy(c.type, "proxy.example", 3128, "u", "p"));
    EXPECT_EQ(mapped.type, c.expected) << c.type;
    if (c.expected) {
      EXPECT_EQ(mapped.host, "proxy.example");
      EXPECT_EQ(mapped.port, 3128);
      EXPECT_EQ(mapped.user, "u");
      EXPECT_EQ(mapped.password, "p");
    }
  }
}

namespace {

class ProxiedRefresh : public SignInPeers {
 protected:
  void TearDown() override {
    // The application proxy is process-wide, so it is reset to none before the next test.
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    SignInPeers::TearDown();
  }
  // A refresh through an HTTP proxy that demands these credentials.
  void RefreshThrough(const std::string &user, const std::string &password) {
    // TestProxy listens on a loopback port and demands these credentials.
    TestProxy proxy(user, password);
    QNetworkProxy::setApplicationProxy(QNetworkProxy(
        QNetworkProxy::HttpProxy, "127.0.0.1", static_cast<quint16>(proxy.Port()),
        QString::fromStdString(user), QString::fromStdString(password)));
    // A scripted token answer lets the refresh succeed without a real code exchange.
    provider.AnswerTokenWith("{\"access_token\":\"a\",\"token_type\":\"Bearer\"}");
    auto auth = Make<OAuth2Impl>("");
    Configure(*auth);
    // A refresh_token argument lets Refresh run without a sign-in first.
    auth->SetArg("refresh_token", "rt");
    EXPECT_TRUE(auth->Refresh());
    const auto lines = proxy.RequestLines();
    ASSERT_FALSE(lines.empty());
    // The last line the proxy saw must open with CONNECT to 127.0.0.1. That shows the credentials
    // were accepted and the request was carried on.
    EXPECT_EQ(lines.back().rfind("CONNECT 127.0.0.1:", 0), 0u);  // through a tunnel
  }
};

}  // namespace

TEST_F(ProxiedRefresh, AUserWithoutPasswordIsSentAlone) { RefreshThrough("user", ""); }

TEST_F(ProxiedRefresh, AUserWithPasswordIsSentWithIt) { RefreshThrough("user", "pw"); }
