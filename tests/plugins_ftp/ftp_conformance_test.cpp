// libftp.so and libsftp.so, loaded with dlopen, pass the shared conformance
// suite against real servers: proftpd over plain FTP and explicit FTPS, sshd
// with a password (system root) and with a key (user home).
#include <gtest/gtest.h>

#include "tests/kit/conformance/plugin_conformance.h"
#include "tests/kit/temp_dir.h"
#include "tests/plugins_ftp/ftp_test_support.h"

namespace {

// The known-hosts file of this program's SFTP objects.
std::string KnownHosts() {
  // The static TempDir is made on the first call and kept until the program ends, so both SFTP
  // suites get the same known_hosts path.
  static TempDir dir;
  return dir / "known_hosts";
}

// When proftpd did not start, the options come back without authJson; SharedProftpd has already
// recorded the failure. With tls, the scheme becomes "ftps" and the server's CA file is passed as
// the "ca_file" option.
ConformanceOptions FtpOptions(const char *name, bool tls) {
  ConformanceOptions o = FtpConformanceOptions(name);
  ProftpdServer *server = SharedProftpd();
  if (!server) return o;
  if (tls) o.setOpts = {{"ca_file", server->caFile()}};
  o.authJson = FtpAuth(server->Url(tls ? "ftps" : "ftp"), server->account().name,
                       server->account().password);
  return o;
}

ConformanceOptions SftpOptions(const char *name, bool key) {
  ConformanceOptions o;
  o.name = name;
  o.soPath = PluginPath("sftp");
  o.identity = "sftp.dll_1.0.8.0";
  o.protocolId = "sftp";
  o.knownOptionKey = "";
  o.writableFolder = "/";
  o.rootId = "/";
  // known_hosts is set before the server check, so the options carry it even when sshd did not
  // start.
  o.setOpts = {{"known_hosts", KnownHosts()}};
  SshdServer *server = SharedSshd();
  if (!server) return o;
  // The key sign-in uses the bare URL, an empty password and the "User home" mount point. The
  // password sign-in appends the home folder to the URL and keeps the default "System root" mount
  // point.
  if (key) {
    o.authJson = SftpAuth(server->Url(), server->account().name, "", server->keyFile(), "",
                          "User home");
  } else {
    o.authJson = SftpAuth(server->Url() + server->home(), server->account().name,
                          server->account().password);
  }
  return o;
}

bool Register() {
  // Without root, one skipped test is registered in place of all four suites, so the run shows why
  // nothing ran.
  if (!RunningAsRoot()) {
    ::testing::RegisterTest("FileServerConformance", "NeedsRoot", nullptr, nullptr, __FILE__,
                            __LINE__, []() -> ::testing::Test * {
                              struct Skip : ::testing::Test {
                                void TestBody() override {
                                  GTEST_SKIP() << "proftpd and sshd are started as root only";
                                }
                              };
                              return new Skip;
                            });
    return true;
  }
  RegisterPluginConformance("FtpPlain", [] { return FtpOptions("FtpPlain", false); });
  RegisterPluginConformance("FtpExplicitTls", [] { return FtpOptions("FtpExplicitTls", true); });
  RegisterPluginConformance("SftpPassword", [] { return SftpOptions("SftpPassword", false); });
  RegisterPluginConformance("SftpKey", [] { return SftpOptions("SftpKey", true); });
  return true;
}

// Registering from a namespace-scope initializer adds the suites before main starts, so GoogleTest
// finds them when it runs the tests.
const bool kRegistered = Register();

}  // namespace
