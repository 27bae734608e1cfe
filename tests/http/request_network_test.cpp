// Speed limits, proxies and TLS verification of CURLImpl.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "common/http/curl_impl.h"
#include "tests/http/http_test_support.h"
#include "tests/kit/fakehttp/fake_http_server.h"
#include "tests/kit/fakehttp/test_certificates.h"
#include "tests/kit/fakehttp/test_proxy.h"
#include "tests/kit/temp_dir.h"

namespace {

TEST(RequestSpeedLimit, DownloadAndUploadAreHeldToTheLimit) {
  FakeHttpServer server;
  // At the limit of 1000000 bytes per second, this 3000000-byte body needs about 3 s in each
  // direction; the 1.2 s floor leaves room for libcurl's first burst.
  const std::string body = PatternBody(3000000);
  server.Route("GET", "/big", FakeReply::Text(200, body));
  server.Route("POST", "/big", FakeReply::Text(200, "ok"));
  CURLImpl request;
  request.SetURL(server.Url("/big").c_str());
  // One setting limits both the download and the upload that follow.
  request.SetSpeedLimit(1000000);

  auto start = std::chrono::steady_clock::now();
  CURLResponse down = request.Perform();
  const double downSeconds = SecondsSince(start);
  ASSERT_EQ(down.code, CURLE_OK) << down.error;
  EXPECT_EQ(down.bodyLength, body.size());
  EXPECT_GE(downSeconds, 1.2);  // libcurl allows a burst at the start
  // A reported speed of up to three times the limit is tolerated, because of the first burst.
  EXPECT_LE(down.downloadSpeed, 1000000 * 3.0);

  start = std::chrono::steady_clock::now();
  // The same 3 MB goes up as a POST, so the limit is checked on sending too.
  CURLResponse up = request.PerformString(body);
  const double upSeconds = SecondsSince(start);
  ASSERT_EQ(up.code, CURLE_OK) << up.error;
  EXPECT_GE(upSeconds, 1.2);
  EXPECT_LE(up.uploadSpeed, 1000000 * 3.0);
  // The upload must arrive whole; a limit slows the transfer down but must not cut it.
  EXPECT_EQ(server.Requests().at(1).body, body);

  // 0 lifts the limit again. A tight limit holds the same body for many
  // seconds; lifted, it comes in in a fraction of that even on a loaded
  // machine (the body is large enough that libcurl's first burst, a socket
  // buffer or more, cannot hide the limit).
  request.SetSpeedLimit(250000);
  // At 250000 bytes per second the 3 MB body takes about 12 s, and this time becomes the reference
  // for the lifted run.
  start = std::chrono::steady_clock::now();
  ASSERT_EQ(request.Perform().code, CURLE_OK);
  const double heldSeconds = SecondsSince(start);
  request.SetSpeedLimit(0);
  start = std::chrono::steady_clock::now();
  CURLResponse lifted = request.Perform();
  ASSERT_EQ(lifted.code, CURLE_OK);
  EXPECT_EQ(lifted.bodyLength, body.size());
  // Unlimited, the same body must come in within a third of the held time, about 4 s if the held
  // run took 12 s.
  EXPECT_LT(SecondsSince(start), heldSeconds / 3) << "held " << heldSeconds << " s";
}

// The test proxy is created with a user and a password, and the tests check that these credentials
// reach it; the password contains a colon.
class RequestProxy : public ::testing::Test {
 protected:
  void SetUp() override {
    server.Route("GET", "/via", FakeReply::Text(200, "through"));
  }
  FakeHttpServer server;
  TestProxy proxy{"puser", "p:secret"};
  CURLImpl request;
};

TEST_F(RequestProxy, TypeZeroWithAHostReachesNoProxyNotEvenTheEnvironmentsOne) {
  const std::string proxyUrl = "http://127.0.0.1:" + std::to_string(proxy.Port());
  // The environment points at the test proxy, so a zero connection count below proves that type 0
  // also ignores http_proxy.
  setenv("http_proxy", proxyUrl.c_str(), 1);
  request.SetProxy(LoopbackProxy(0, proxy.Port(), "puser", "p:secret"));
  request.SetURL(server.Url("/via").c_str());
  CURLResponse response = request.Perform();
  // The variable is removed before any ASSERT can return early, so it cannot leak into later
  // tests.
  unsetenv("http_proxy");
  ASSERT_EQ(response.code, CURLE_OK) << response.error;
  EXPECT_EQ(response.BodyText(), "through");
  EXPECT_EQ(proxy.ConnectionCount(), 0u);
  EXPECT_EQ(server.RequestCount(), 1u);
}

TEST_F(RequestProxy, HttpProxyWithAndWithoutTunnelAuthenticates) {
  // Type 3 is expected to tunnel with CONNECT, and type 4 to forward the full URL in the request
  // line.
  for (const int type : {3, 4}) {
    SCOPED_TRACE(type);
    // A fresh handle for each type keeps the proxy setting or connection from the previous round
    // from being reused.
    CURLImpl fresh;
    fresh.SetProxy(LoopbackProxy(type, proxy.Port(), "puser", "p:secret"));
    fresh.SetURL(server.Url("/via").c_str());
    CURLResponse response = fresh.Perform();
    ASSERT_EQ(response.code, CURLE_OK) << response.error;
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.BodyText(), "through");
    const std::vector<std::string> lines = proxy.RequestLines();
    ASSERT_FALSE(lines.empty());
    const std::string expected = type == 3 ? "CONNECT 127.0.0.1:" + std::to_string(server.Port())
                                           : "GET " + server.Url("/via");
    // Only the prefix of the proxy's last request line is compared, since the line ends with the
    // protocol version.
    EXPECT_EQ(lines.back().rfind(expected, 0), 0u) << lines.back();
    const std::vector<std::string> auths = proxy.Authorizations();
    ASSERT_FALSE(auths.empty());
    EXPECT_EQ(auths.back(), "Basic cHVzZXI6cDpzZWNyZXQ=");  // puser:p:secret
  }
  // One request per proxy type reaches the server, two in all.
  EXPECT_EQ(server.RequestCount(), 2u);
}

class RequestTls : public ::testing::Test {
 protected:
  // The members are built in declaration order: the certificates need the temporary folder, and
  // the server needs the certificates' TLS setup, so the order of the fields must not change.
  RequestTls() : certificates(dir.path()), server(certificates.ServerTls()) {
    server.Route("GET", "/secure", FakeReply::Text(200, "secret page"));
    // A folder laid out like the program's "cert/", holding the test CA.
    mkdir((dir / "cert").c_str(), 0700);
    std::ifstream ca(certificates.CaFile(), std::ios::binary);
    // The test CA is copied byte for byte into the folder as cert/cacert.pem.
    std::ofstream((dir / "cert/cacert.pem"), std::ios::binary) << ca.rdbuf();
  }
  TempDir dir;
  TestCertificates certificates;
  FakeHttpServer server;
};

// A handle with no bundle set fails the handshake; status 0 and no recorded request show that
// nothing was sent over the untrusted connection.
TEST_F(RequestTls, CertificatesAreVerifiedFromConstruction) {
  CURLImpl request;
  request.SetURL(server.Url("/secure").c_str());
  CURLResponse response = request.Perform();
  EXPECT_EQ(response.code, CURLE_PEER_FAILED_VERIFICATION);
  EXPECT_EQ(response.status, 0);
  EXPECT_EQ(server.RequestCount(), 0u);
}

TEST_F(RequestTls, TheProgramsBundleIsTheOnlyTrust) {
  // The program's own bundle (a copy of the system's) lacks the test CA.
  CURLImpl programBundle;
  // With no argument, the bundle comes from the program's own cert folder, which does not hold the
  // test CA.
  programBundle.SetCABundle();
  programBundle.SetURL(server.Url("/secure").c_str());
  EXPECT_EQ(programBundle.Perform().code, CURLE_PEER_FAILED_VERIFICATION);

  // A bundle folder that holds the test CA passes.
  CURLImpl testBundle;
  // The folder path ends with a slash; the bundle file inside it is the copied cacert.pem.
  testBundle.SetCABundle(dir / "cert/");
  testBundle.SetURL(server.Url("/secure").c_str());
  CURLResponse response = testBundle.Perform();
  ASSERT_EQ(response.code, CURLE_OK) << response.error;
  EXPECT_EQ(response.BodyText(), "secret page");
  EXPECT_EQ(server.RequestCount(), 1u);

  // The host is checked too: the certificate names 127.0.0.1 only.
  CURLImpl wrongHost;
  wrongHost.SetCABundle(dir / "cert/");
  // localhost reaches the same server, but its name is not in the certificate, so verification
  // fails anyway.
  wrongHost.SetURL(("https://localhost:" + std::to_string(server.Port()) + "/secure").c_str());
  EXPECT_EQ(wrongHost.Perform().code, CURLE_PEER_FAILED_VERIFICATION);
}

TEST(RequestCABundle, TheProgramsBundleIsBesideTheProgram) {
  char exe[4096] = {};
  // readlink does not add a NUL; the zeroed buffer and the size minus one leave one in place.
  ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
  std::string folder(exe);
  // The folder is the executable's directory, up to and including the last '/', with "cert/"
  // added.
  folder = folder.substr(0, folder.rfind('/') + 1) + "cert/";
  EXPECT_EQ(CURLImpl::ProgramCertFolder(), folder);
  std::ifstream bundle(folder + "cacert.pem");
  std::string first;
  std::getline(bundle, first);
  // Reading a PEM header as the first line shows that the file exists and holds certificates.
  EXPECT_EQ(first, "-----BEGIN CERTIFICATE-----") << "the build copies the CA bundle there";
}

}  // namespace
