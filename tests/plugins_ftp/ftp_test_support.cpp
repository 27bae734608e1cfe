/*
 * Provides what the ftp and sftp tests share. Sign-in and option documents are built as filled
 * field groups, and each real server is started lazily, at most once per program, through one
 * template. The file also gives plug-in paths, conformance options and directly made protocol
 * objects. Tests get a server from a SharedX function, from SharedFtpServerNamed or through
 * SignInSide. They turn its account into auth JSON and pass that to the plug-in. Servers start
 * only as root, so callers check RunningAsRoot first.
 */
#include "tests/plugins_ftp/ftp_test_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "common/json_object.h"
#include "plugins/ftp/ftp_protocol.h"
#include "tests/kit/conformance/conformance_support.h"
#include "tests/kit/conformance/contract_doubles.h"
#include "tests/kit/filled_fields.h"

namespace {

// Every sign-in field goes into the single "Connect Information" group.
std::string Groups(const std::vector<JsonObject> &fields) {
  return FilledGroup("Connect Information", fields);
}

}  // namespace

std::string FtpAuth(const std::string &url, const std::string &user, const std::string &password) {
  return Groups({FilledField("url", TextValue(url)), FilledField("active", BoolValue(false)),
                 FilledField("anonymous", BoolValue(false)), FilledField("user", TextValue(user)),
                 FilledField("password", TextValue(password))});
}

// The user and password fields are left out entirely rather than sent empty.
std::string FtpAnonymousAuth(const std::string &url) {
  return Groups({FilledField("url", TextValue(url)), FilledField("active", BoolValue(false)),
                 FilledField("anonymous", BoolValue(true))});
}

// Every field is always present, so a password sign-in still carries empty key_file and passphrase
// values.
std::string SftpAuth(const std::string &url, const std::string &user, const std::string &password,
                     const std::string &keyFile, const std::string &passphrase,
                     const std::string &mountPoint) {
  return Groups({FilledField("url", TextValue(url)), FilledField("user", TextValue(user)),
                 FilledField("password", TextValue(password)), FilledField("key_file", TextValue(keyFile)),
                 FilledField("passphrase", TextValue(passphrase)), FilledField("mount_point", TextValue(mountPoint))});
}

// Options use their own "Options" group, separate from the sign-in group.
std::string OptionFields(const std::string &charset, bool useServerTime) {
  return FilledGroup("Options", {FilledField("charset", TextValue(charset)),
                                 FilledField("use_server_time", BoolValue(useServerTime))});
}

bool RunningAsRoot() { return geteuid() == 0; }

// Names are copied in the order the recording list received them, and the reason is the Extra
// object's text after the call.
Listed List(IProtocol_V2 *o, const std::string &folder) {
  RecordingFileList list;
  conformance::Extra extra(o);
  Listed listed;
  listed.result = o->GetFileList(folder.c_str(), &list, &extra);
  for (const auto &e : list.Entries()) listed.names.push_back(e.filename);
  listed.reason = extra.Text();
  return listed;
}

namespace {

// The one server of its kind in this program, started on first use; stopped
// (by pid) and its folder removed when the program ends.
template <typename Server>
Server *SharedServer(const char *name) {
  // Each Server type gets its own copy of these statics, so proftpd and sshd keep separate state.
  static std::unique_ptr<Server> server;
  static std::string error;
  static bool tried = false;
  // Because of tried, a start is attempted only once. A failed start is not retried, and every
  // later call records the saved error again.
  if (!tried) {
    tried = true;
    server = std::make_unique<Server>();
    // A failed start leaves server null, so callers get nullptr.
    if (!server->Start(&error)) server.reset();
  }
  if (!server) ADD_FAILURE() << name << " did not start: " << error;
  return server.get();
}

}  // namespace

ProftpdServer *SharedProftpd() { return SharedServer<ProftpdServer>("proftpd"); }
UnjailedProftpdServer *SharedUnjailedProftpd() {
  return SharedServer<UnjailedProftpdServer>("proftpd without its jail");
}
SshdServer *SharedSshd() { return SharedServer<SshdServer>("sshd"); }
VsftpdServer *SharedVsftpd() { return SharedServer<VsftpdServer>("vsftpd"); }
InetutilsFtpdServer *SharedInetutilsFtpd() {
  return SharedServer<InetutilsFtpdServer>("GNU inetutils ftpd");
}
LinuxFtpdServer *SharedLinuxFtpd() { return SharedServer<LinuxFtpdServer>("linux-ftpd"); }
PureFtpdServer *SharedPureFtpd() { return SharedServer<PureFtpdServer>("pure-ftpd"); }
ChrootedPureFtpdServer *SharedChrootedPureFtpd() {
  return SharedServer<ChrootedPureFtpdServer>("pure-ftpd chrooted");
}

FtpServerBase *SharedFtpServerNamed(const std::string &name) {
  if (name == "inetutils") return SharedInetutilsFtpd();
  if (name == "linux-ftpd") return SharedLinuxFtpd();
  if (name == "vsftpd") return SharedVsftpd();
  if (name == "proftpd") return SharedProftpd();
  if (name == "proftpd-unjailed") return SharedUnjailedProftpd();
  if (name == "pure-ftpd") return SharedPureFtpd();
  if (name == "pure-ftpd-chrooted") return SharedChrootedPureFtpd();
  // An unknown name records a failure and gives null, just like a server that did not start.
  ADD_FAILURE() << "no FTP server named " << name;
  return nullptr;
}

// Only letters and digits are kept: "pure-ftpd-chrooted" becomes "pureftpdchrooted".
std::string ServerParamName(const ::testing::TestParamInfo<const char *> &info) {
  std::string name;
  for (const char *c = info.param; *c; ++c)
    if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
  return name;
}

bool SignInSide(bool sftp, SharedSide *side, int sshdPort) {
  if (sftp) {
    SshdServer *server = SharedSshd();
    if (!server) return false;
    side->account = server->account();
    side->home = server->home();
    const std::string url = "sftp://127.0.0.1:" +
                            std::to_string(sshdPort ? sshdPort : server->port()) + side->home;
    side->auth = SftpAuth(url, side->account.name, side->account.password);
    return true;
  }
  ProftpdServer *server = SharedProftpd();
  if (!server) return false;
  side->account = server->account();
  side->home = server->home();
  side->auth = FtpAuth(server->Url(), side->account.name, side->account.password);
  return true;
}

std::string PluginPath(const std::string &name) {
  // When QF_BIN_DIR is unset or empty, the current folder is used, so "ftp" gives "./libftp.so".
  const char *dir = std::getenv("QF_BIN_DIR");
  return std::string(dir && *dir ? dir : ".") + "/lib" + name + ".so";
}

ConformanceOptions FtpConformanceOptions(const char *name) {
  ConformanceOptions o;
  o.name = name;
  o.soPath = PluginPath("ftp");
  o.identity = "ftp.dll_1.0.8.0";
  o.protocolId = "ftp;ftps;ad_ftp";
  o.knownOptionKey = "";  // no option can be seen from outside; see ftp_options_test
  o.writableFolder = "/";
  o.rootId = "/";
  return o;
}

ConformanceOptions FtpConformanceOptions(const char *name, FtpServerBase *server) {
  ConformanceOptions o = FtpConformanceOptions(name);
  // A null server leaves authJson unset.
  if (server)
    o.authJson = FtpAuth(server->Url(), server->account().name, server->account().password);
  return o;
}

// The object is built without dlopen; the holder calls Release when it goes out of scope.
ProtocolHolder NewFtpObject(bool sftpBuild, IProtocolManager *manager) {
  return ProtocolHolder(
      new ftp::Protocol(sftpBuild ? ftp::SftpBuild() : ftp::FtpBuild(), "", manager));
}
