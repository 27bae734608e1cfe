#include "tests/plugins_ftp/ftp_test_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "common/json_object.h"
#include "plugins/ftp/ftp_protocol.h"

namespace {

JsonObject Field(const char *key, const JsonObject &value) {
  JsonObject body;
  body.Set("value", value);
  JsonObject field;
  field.Set(key, body);
  return field;
}

JsonObject Text(const std::string &text) {
  JsonObject v("\"\"");
  v = text;
  return v;
}

JsonObject Bool(bool b) { return JsonObject(b ? "true" : "false"); }

std::string Groups(const std::vector<JsonObject> &fields) {
  JsonObject data("[]");
  for (const auto &f : fields) data.Append(f);
  JsonObject group;
  group.Set("name", "Connect Information");
  group.Set("data", data);
  JsonObject list("[]");
  list.Append(group);
  return list.ToString();
}

}  // namespace

std::string FtpAuth(const std::string &url, const std::string &user, const std::string &password) {
  return Groups({Field("url", Text(url)), Field("active", Bool(false)),
                 Field("anonymous", Bool(false)), Field("user", Text(user)),
                 Field("password", Text(password))});
}

std::string SftpAuth(const std::string &url, const std::string &user, const std::string &password,
                     const std::string &keyFile, const std::string &passphrase,
                     const std::string &mountPoint) {
  return Groups({Field("url", Text(url)), Field("user", Text(user)),
                 Field("password", Text(password)), Field("key_file", Text(keyFile)),
                 Field("passphrase", Text(passphrase)), Field("mount_point", Text(mountPoint))});
}

std::string OptionFields(const std::string &charset, bool useServerTime) {
  JsonObject data("[]");
  data.Append(Field("charset", Text(charset)));
  data.Append(Field("use_server_time", Bool(useServerTime)));
  JsonObject group;
  group.Set("name", "Options");
  group.Set("data", data);
  JsonObject list("[]");
  list.Append(group);
  return list.ToString();
}

bool RunningAsRoot() { return geteuid() == 0; }

namespace {

// The one server of its kind in this program, started on first use; stopped
// (by pid) and its folder removed when the program ends.
template <typename Server>
Server *SharedServer(const char *name) {
  static std::unique_ptr<Server> server;
  static std::string error;
  static bool tried = false;
  if (!tried) {
    tried = true;
    server = std::make_unique<Server>();
    if (!server->Start(&error)) server.reset();
  }
  if (!server) ADD_FAILURE() << name << " did not start: " << error;
  return server.get();
}

}  // namespace

ProftpdServer *SharedProftpd() { return SharedServer<ProftpdServer>("proftpd"); }
SshdServer *SharedSshd() { return SharedServer<SshdServer>("sshd"); }

std::string PluginPath(const std::string &name) {
  const char *dir = std::getenv("QF_BIN_DIR");
  return std::string(dir && *dir ? dir : ".") + "/lib" + name + ".so";
}

ProtocolHolder NewFtpObject(bool sftpBuild, IProtocolManager *manager) {
  return ProtocolHolder(
      new ftp::Protocol(sftpBuild ? ftp::SftpBuild() : ftp::FtpBuild(), "", manager));
}
