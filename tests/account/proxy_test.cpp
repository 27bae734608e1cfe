/*
 * Checks that account requests obey the application-wide Qt proxy. An HTTP proxy with credentials
 * is used as a CONNECT tunnel to the fake server and is sent Basic credentials. A proxy of type
 * NoProxy is ignored even when it has a host and port. The destructor restores the default proxy
 * so later tests go direct.
 */
#include <QNetworkProxy>

#include "tests/account/account_fixture.h"
#include "tests/kit/fakehttp/test_proxy.h"

namespace {

// Restores "no application proxy" when a test ends.
class ProxyTest : public AccountFixture {
 protected:
  ~ProxyTest() override { QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::DefaultProxy)); }
};

TEST_F(ProxyTest, HttpProxyTunnelsWithTheApplicationCredentials) {
  TestProxy proxy("u", "p");
  QNetworkProxy::setApplicationProxy(
      QNetworkProxy(QNetworkProxy::HttpProxy, "127.0.0.1", static_cast<quint16>(proxy.Port()), "u", "p"));
  EXPECT_FALSE(core.FetchGuid().empty());
  ASSERT_FALSE(proxy.RequestLines().empty());
  // The first line the proxy sees must be a CONNECT to the fake server's own port, so the request
  // was tunnelled and not sent in plain form.
  EXPECT_EQ(proxy.RequestLines()[0].rfind("CONNECT 127.0.0.1:" + std::to_string(server.Port()), 0), 0u)
      << proxy.RequestLines()[0];
  ASSERT_FALSE(proxy.Authorizations().empty());
  EXPECT_EQ(proxy.Authorizations().back(), "Basic dTpw");  // "u:p"
}

TEST_F(ProxyTest, NoProxyTypeGoesDirect) {
  TestProxy proxy;
  QNetworkProxy none(QNetworkProxy::NoProxy);
  // Host and port point at a live proxy, so a zero connection count shows that the type decides,
  // not the address.
  none.setHostName("127.0.0.1");
  none.setPort(static_cast<quint16>(proxy.Port()));
  QNetworkProxy::setApplicationProxy(none);
  EXPECT_FALSE(core.FetchGuid().empty());
  EXPECT_EQ(proxy.ConnectionCount(), 0u);
}

}  // namespace
