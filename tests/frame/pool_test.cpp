// The handle pool: last returned first lent, reset between leases, the
// proxy of the option fields on every lease, the kept logger, and the
// certificates every handle verifies.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "plugins/frame/byte_range.h"
#include "plugins/frame/curl_queue.h"
#include "tests/kit/fakehttp/fake_http_server.h"
#include "tests/kit/fakehttp/test_certificates.h"
#include "tests/kit/fakehttp/test_proxy.h"
#include "tests/kit/memory_logger.h"
#include "tests/kit/temp_dir.h"

namespace {

// A pool of its own per test (the plug-ins use PluginPool, one per library).
class TestPool : public CURLQueue<CloudCURL> {};

// The cloud handle accepts every encoding libcurl decodes and hands bodies
// on decoded; a ranged request asks for identity, for that request only.
TEST(CloudPool, HandlesTakeCompressedAnswersAndRangesAskForIdentity) {
  FakeHttpServer server;
  FakeReply zipped = FakeReply::Json(200, "{\"entries\":[1,2,3]}");
  // The server compresses this reply, and the lease must hand back the plain text.
  zipped.gzip = true;
  server.Route("GET", "/list", zipped);
  server.Route("GET", "/file", FakeReply::Text(206, "bcd"));
  TestPool pool;
  {
    AutoPutCURL<CloudCURL> lease(pool);
    lease->SetURL(server.Url("/list").c_str());
    const CURLResponse r = lease->Perform();
    ASSERT_EQ(r.code, CURLE_OK);
    EXPECT_EQ(r.BodyText(), "{\"entries\":[1,2,3]}") << "decoded before the caller sees it";
  }
  {
    AutoPutCURL<CloudCURL> lease(pool);
    lease->SetURL(server.Url("/file").c_str());
    // The range 1 to 3 is inclusive, so it becomes "bytes=1-3", and that request alone asks for
    // identity encoding.
    SetByteRange(*lease, 1, 3, false);
    ASSERT_EQ(lease->Perform().code, CURLE_OK);
  }
  {
    // The third request is the check that identity did not stick: it must ask for gzip and deflate
    // again.
    AutoPutCURL<CloudCURL> lease(pool);  // the same handle, reset
    lease->SetURL(server.Url("/list").c_str());
    ASSERT_EQ(lease->Perform().code, CURLE_OK);
  }
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  for (size_t i : {0u, 2u}) {
    const std::string accepted = requests[i].Header("Accept-Encoding");
    EXPECT_NE(accepted.find("gzip"), std::string::npos) << i << ": " << accepted;
    EXPECT_NE(accepted.find("deflate"), std::string::npos) << i << ": " << accepted;
  }
  EXPECT_EQ(requests[1].Header("Range"), "bytes=1-3");
  EXPECT_EQ(requests[1].Header("Accept-Encoding"), "identity");
}

TEST(CloudPool, TheHandleReturnedLastIsLentFirstAndComesBackReset) {
  FakeHttpServer server;
  server.Route("GET", "/a", FakeReply::Text(200, "a"));
  TestPool pool;
  CloudCURL *first;
  {
    AutoPutCURL<CloudCURL> lease(pool);
    // Only the raw pointer is kept, for comparing handles after the lease has gone back.
    first = lease.Handle().get();
    lease->SetURL(server.Url("/a").c_str());
    lease->SetHeader("X-Once", "1");
    lease->SetParam("p", "1");
    ASSERT_EQ(lease->Perform().code, CURLE_OK);
  }
  // Leaving the scope returns the handle, so exactly one is idle.
  EXPECT_EQ(pool.IdleCount(), 1u);
  {
    AutoPutCURL<CloudCURL> lease(pool);
    EXPECT_EQ(lease.Handle().get(), first) << "the idle handle is lent again";
    // The reset clears the URL, headers and parameters the previous lease set.
    EXPECT_EQ(lease->GetURL(), "");
    EXPECT_TRUE(lease->GetHeaders().empty());
    EXPECT_TRUE(lease->GetParams().empty());
  }

  // Three at once are three handles; the one returned last is lent next.
  CloudCURL *held[3];
  {
    auto a = std::make_unique<AutoPutCURL<CloudCURL>>(pool);
    auto b = std::make_unique<AutoPutCURL<CloudCURL>>(pool);
    auto c = std::make_unique<AutoPutCURL<CloudCURL>>(pool);
    held[0] = a->Handle().get();
    held[1] = b->Handle().get();
    held[2] = c->Handle().get();
    EXPECT_NE(held[0], held[1]);
    EXPECT_NE(held[1], held[2]);
    EXPECT_NE(held[0], held[2]);
    // The handles go back in the order a, c, b. The pool lends the last returned first, so the
    // next lease must get b's handle.
    a.reset();
    c.reset();
    b.reset();  // returned last
  }
  EXPECT_EQ(pool.IdleCount(), 3u);
  AutoPutCURL<CloudCURL> next(pool);
  EXPECT_EQ(next.Handle().get(), held[1]);
}

TEST(CloudPool, HandlesSpeakOnlyHttpAndHttps) {
  FakeHttpServer server;
  // A redirect to a file: URL fails the same way as asking for one directly.
  server.Route("GET", "/away", FakeReply::Redirect(302, "file:///etc/hostname"));
  TestPool pool;
  AutoPutCURL<CloudCURL> lease(pool);
  lease->SetURL("file:///etc/hostname");
  EXPECT_EQ(lease->Perform().code, CURLE_UNSUPPORTED_PROTOCOL);
  lease->SetURL(server.Url("/away").c_str());
  EXPECT_EQ(lease->Perform().code, CURLE_UNSUPPORTED_PROTOCOL);
}

// The lease's destructor runs while the exception unwinds, so the handle still returns to the
// pool.
TEST(CloudPool, ALeaseGoesBackWhenTheOperationThrows) {
  TestPool pool;
  try {
    AutoPutCURL<CloudCURL> lease(pool);
    throw 1;
  } catch (int) {
  }
  EXPECT_EQ(pool.IdleCount(), 1u);
}

TEST(CloudPool, TheProxyOfTheSettingsThenNoneOnTheSameHandle) {
  FakeHttpServer server;
  server.Route("GET", "/p", FakeReply::Text(200, "through"));
  TestProxy proxy("u", "pw");
  TestPool pool;
  // SetProxyField returns true only for proxy keys; the "enable_move" check below shows the false
  // case.
  ASSERT_TRUE(pool.SetProxyField("proxy_type", "HTTP without TUNNEL"));
  pool.SetProxyField("proxy_host", "127.0.0.1");
  pool.SetProxyField("proxy_port", std::to_string(proxy.Port()));
  pool.SetProxyField("proxy_user", "u");
  pool.SetProxyField("proxy_password", "pw");
  EXPECT_FALSE(pool.SetProxyField("enable_move", "true")) << "not a proxy field";
  {
    AutoPutCURL<CloudCURL> lease(pool);
    lease->SetURL(server.Url("/p").c_str());
    CURLResponse r = lease->Perform();
    ASSERT_EQ(r.code, CURLE_OK) << r.error;
    EXPECT_EQ(r.status, 200);
  }
  ASSERT_FALSE(proxy.RequestLines().empty());
  EXPECT_NE(proxy.RequestLines().back().find("/p"), std::string::npos);
  // The proxy's request count at this point shows whether later requests went around it.
  const size_t viaProxy = proxy.RequestLines().size();

  // "None" (and any unknown name) puts no proxy on the very same handle.
  for (const char *type : {"None", "", "socks5"}) {
    SCOPED_TRACE(type);
    pool.SetProxyField("proxy_type", type);
    AutoPutCURL<CloudCURL> lease(pool);
    lease->SetURL(server.Url("/p").c_str());
    CURLResponse r = lease->Perform();
    ASSERT_EQ(r.code, CURLE_OK) << r.error;
    EXPECT_EQ(proxy.RequestLines().size(), viaProxy) << "the request went through the proxy";
  }
  // Every lease above reused the one handle, so the settings were applied per lease, not per
  // handle.
  EXPECT_EQ(pool.IdleCount(), 1u);
}

// Names must match exactly: SOCKS4 to the HTTP variants map to 1 through 4, and anything else maps
// to 0. A port must be all decimal digits and at most 65535; otherwise it is 0.
TEST(CloudPool, ProxyNamesAndPortsAreReadExactly) {
  struct Case {
    const char *name;
    int type;
  } names[] = {{"SOCKS4", 1}, {"SOCKS5", 2}, {"HTTP with TUNNEL", 3}, {"HTTP without TUNNEL", 4},
               {"None", 0},   {"No proxy", 0}, {"", 0}, {"socks4", 0}, {"HTTP with tunnel", 0}};
  for (const Case &c : names) EXPECT_EQ(ProxyTypeFromName(c.name), c.type) << c.name;
  struct Port {
    const char *text;
    int port;
  } ports[] = {{"8080", 8080}, {"abc", 0}, {"", 0}, {"80x", 0}, {"-1", 0}, {"70000", 0}, {"65535", 65535}};
  for (const Port &p : ports) EXPECT_EQ(ProxyPortFromText(p.text), p.port) << p.text;
}

// The handle is made while `first` is bound, but each lease writes to whichever logger is bound
// when it is taken, so each logger sees exactly one download line.
TEST(CloudPool, EveryLeaseWritesToTheLoggerBoundNow) {
  FakeHttpServer server;
  server.Route("GET", "/l", FakeReply::Text(200, "x"));
  TestPool pool;
  MemoryLogger first, second;
  SetFrameLogger(&first);
  {
    AutoPutCURL<CloudCURL> lease(pool);
    lease->SetURL(server.Url("/l").c_str());
    lease->Perform();
  }
  SetFrameLogger(&second);
  {
    AutoPutCURL<CloudCURL> lease(pool);  // the same handle, made while `first` was bound
    lease->SetURL(server.Url("/l").c_str());
    lease->Perform();
  }
  SetFrameLogger(nullptr);
  EXPECT_EQ(first.Count("[PERF      ] Download"), 1u);
  EXPECT_EQ(second.Count("[PERF      ] Download"), 1u);
}

// QF_CLOUD_ENDPOINTS for the length of one test.
class EndpointSetting {
 public:
  // The third argument of setenv replaces any value already set, and the destructor removes the
  // variable so later tests run without it.
  explicit EndpointSetting(const std::string &json) { setenv(kCloudEndpointsVariable, json.c_str(), 1); }
  ~EndpointSetting() { unsetenv(kCloudEndpointsVariable); }
};

TEST(CloudEndpoints, TheSettingPointsEndpointsAndCertificatesElsewhere) {
  TempDir dir;
  TestCertificates certificates(dir.path());
  FakeHttpServer server(certificates.ServerTls());
  server.Route("GET", "/t", FakeReply::Text(200, "tls"));

  // With no setting, the built-in address given as the second argument is returned unchanged.
  EXPECT_EQ(CloudEndpoint("vessora.account", "https://built.in"), "https://built.in");
  {
    // Without the setting the program's bundle does not know the test CA.
    TestPool pool;
    AutoPutCURL<CloudCURL> lease(pool);
    lease->SetURL(server.Url("/t").c_str());
    // Without the setting, the test CA is not in the bundle, so the TLS handshake fails.
    EXPECT_NE(lease->Perform().code, CURLE_OK);
  }
  {
    EndpointSetting setting("{\"vessora.account\":\"" + server.Url() + "\",\"ca_file\":\"" +
                            certificates.CaFile() + "\"}");
    EXPECT_EQ(CloudEndpoint("vessora.account", "https://built.in"), server.Url());
    // A key missing from the setting still falls back to the built-in address.
    EXPECT_EQ(CloudEndpoint("pellmoor.api", "https://other"), "https://other");
    TestPool pool;
    AutoPutCURL<CloudCURL> lease(pool);
    lease->SetURL((CloudEndpoint("vessora.account", "https://built.in") + "/t").c_str());
    CURLResponse r = lease->Perform();
    ASSERT_EQ(r.code, CURLE_OK) << r.error;
    EXPECT_EQ(r.BodyText(), "tls");
    // Still verified: the certificate names 127.0.0.1 only.
    lease->SetURL(("https://localhost:" + std::to_string(server.Port()) + "/t").c_str());
    EXPECT_NE(lease->Perform().code, CURLE_OK);
  }
  // Text that is not JSON, JSON that is not an object, and a value that is not a string are all
  // ignored, giving the built-in address and no CA file.
  for (const char *bad : {"not json", "[1,2]", "{\"vessora.account\":7}"}) {
    EndpointSetting setting(bad);
    EXPECT_EQ(CloudEndpoint("vessora.account", "https://built.in"), "https://built.in") << bad;
    EXPECT_EQ(CloudCAFile(), "") << bad;
  }
}

}  // namespace
