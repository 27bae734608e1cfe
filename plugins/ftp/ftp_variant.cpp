/*
 * Describes the two fixed builds and the JSON field tables a front end shows for each. FtpBuild
 * and SftpBuild each return a function-local static that is built once on first call and then
 * shared by every caller. AuthFieldList and OptionFieldList branch on that value's sftpBuild flag
 * to pick the FTP or SFTP descriptors. They wrap the descriptors in groups through MakeFieldGroup
 * and return the groups inside a JSON array.
 */
#include "plugins/ftp/ftp_variant.h"

#include "plugins/ftp/fields/field_descriptor.h"

namespace ftp {

const FtpVariant &FtpBuild() {
  static const FtpVariant variant{false, "ftp;ftps;ad_ftp", "ftp.dll_1.0.8.0"};
  return variant;
}

const FtpVariant &SftpBuild() {
  static const FtpVariant variant{true, "sftp", "sftp.dll_1.0.8.0"};
  return variant;
}

// Both branches yield exactly one group. The FTP table has SSL, active and anonymous switches and
// no default port, while the SFTP table presets port 22 and adds a key file, a passphrase and a
// two-choice connect point.
JsonObject AuthFieldList(const FtpVariant &variant) {
  std::vector<JsonObject> fields;
  if (!variant.sftpBuild) {
    fields = {
        AddFieldDescriptor("url", "string", "URL", "ftp://host", false, false),
        AddFieldDescriptor("port", "string", "Port", nullptr, false, false),
        AddFieldDescriptor("ssl", "boolean", "SSL/TLS", nullptr, false, false),
        AddFieldDescriptor("active", "boolean", "Active mode", nullptr, false, false),
        AddFieldDescriptor("anonymous", "boolean", "Anonymous", nullptr, false, false),
        AddFieldDescriptor("user", "string", "User", nullptr, false, true),
        AddFieldDescriptor("password", "password", "Password", nullptr, false, true),
    };
  } else {
    fields = {
        AddFieldDescriptor("url", "string", "URL", "sftp://host:22", false, false),
        AddFieldDescriptor("port", "string", "Port", "22", false, true),
        AddFieldDescriptor("user", "string", "User", nullptr, false, true),
        AddFieldDescriptor("password", "password", "Password", nullptr, false, true),
        AddFieldDescriptor("key_file", "string;browse", "SSH Key File", nullptr, false, true),
        AddFieldDescriptor("passphrase", "password", "Passphrase", nullptr, false, true),
        AddFieldDescriptor("mount_point", "string:User home/System root", "Connect point", nullptr,
                           false, false),
    };
  }
  // The result starts as an empty JSON array, so callers always get a list of groups even though
  // only one is appended here.
  JsonObject list("[]");
  list.Append(MakeFieldGroup("Connect Information", true, false, fields));
  return list;
}

JsonObject OptionFieldList(const FtpVariant &variant) {
  std::vector<JsonObject> options;
  // The charset choice exists only for FTP, so the SFTP option group begins with the server-time
  // switch.
  if (!variant.sftpBuild)
    options.push_back(AddFieldDescriptor("charset", "string:Autodetect/Force UTF-8/Local charset",
                                         "Charset", nullptr, false, false));
  options.push_back(AddFieldDescriptor("use_server_time", "boolean",
                                       "Use server time for files/folders", nullptr, false, false));
  const std::vector<JsonObject> proxy = {
      AddFieldDescriptor("proxy_type", "string:None/SOCKS4/SOCKS5/HTTP with TUNNEL/HTTP without TUNNEL",
                         "Type", nullptr, false, false),
      AddFieldDescriptor("proxy_host", "string", "Host", nullptr, false, false),
      AddFieldDescriptor("proxy_port", "string", "Port", nullptr, false, false),
      AddFieldDescriptor("proxy_user", "string", "User", nullptr, false, false),
      AddFieldDescriptor("proxy_password", "password", "Password", nullptr, false, false),
  };
  JsonObject list("[]");
  list.Append(MakeFieldGroup("Options", true, false, options));
  // The proxy group is given the opposite pair of flags to the Options group, and both builds get
  // the same five proxy fields.
  list.Append(MakeFieldGroup("Proxy", false, true, proxy));
  return list;
}

}  // namespace ftp
