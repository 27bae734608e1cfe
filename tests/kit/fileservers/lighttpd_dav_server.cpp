#include <sstream>

#include "tests/kit/fileservers/loopback_dav_server.h"
#include "tests/kit/fileservers/web_sign_in_files.h"

namespace {

constexpr char kLighttpd[] = "/usr/sbin/lighttpd";
constexpr char kModules[] = "/usr/lib/lighttpd";
constexpr char kWebdavModule[] = "/usr/lib/lighttpd/mod_webdav.so";
constexpr char kRunUser[] = "www-data";
// The same realm goes into the htdigest line and into auth.require; digest credentials hash the
// realm, so the two must match.
constexpr char kRealm[] = "Quillfern DAV";

}  // namespace

std::string LighttpdDavServer::CannotRun() {
  return LoopbackDavServer::CannotRun("lighttpd", kLighttpd, kWebdavModule,
                                       "lighttpd and lighttpd-mod-webdav");
}

LighttpdDavServer::LighttpdDavServer() : LoopbackDavServer("lighttpd", kLighttpd) {
  // The document root holds dav/files; logs, uploads and the property file
  // go to var, which the server reaches after it dropped to www-data.
  MakeFolderOf(dir / "www", kRunUser);
  MakeFolderOf(dir / "www/dav", kRunUser);
  folder = dir / "www/dav/files";
  MakeFolderOf(folder, kRunUser);
  MakeFolderOf(dir / "var", kRunUser);
  errorLog = dir / "var/error.log";
  // Kept in dir, outside the document root www, so it is not served; mode 0644 lets the server
  // read it after it drops to www-data.
  WriteServerFile(dir / "digest.pw", HtdigestLine(user, kRealm, password), 0644);
  Launch();
}

std::vector<std::string> LighttpdDavServer::Configure(int port) {
  const std::string d = dir.path();
  std::ostringstream c;
  // The regex enables WebDAV on "/dav/files" itself and anything below it, but not on a sibling
  // such as "/dav/filesx".
  c << "server.modules = (\"mod_auth\", \"mod_authn_file\", \"mod_webdav\")\n"
    << "server.document-root = \"" << d << "/www\"\n"
    << "server.bind = \"127.0.0.1\"\n"
    << "server.port = " << port << "\n"
    << "server.username = \"" << kRunUser << "\"\n"
    << "server.groupname = \"" << kRunUser << "\"\n"
    << "server.errorlog = \"" << errorLog << "\"\n"
    << "server.upload-dirs = (\"" << d << "/var\")\n"
    << "auth.backend = \"htdigest\"\n"
    << "auth.backend.htdigest.userfile = \"" << d << "/digest.pw\"\n"
    << "auth.require = (\"/dav/files\" => (\"method\" => \"digest\", \"realm\" => \"" << kRealm
    << "\", \"require\" => \"valid-user\"))\n"
    << "$HTTP[\"url\"] =~ \"^/dav/files($|/)\" {\n"
    << "  webdav.activate = \"enable\"\n"
    << "  webdav.sqlite-db-name = \"" << d << "/var/webdav.db\"\n"
    << "}\n";
  WriteServerFile(d + "/lighttpd.conf", c.str(), 0644);
  // -D keeps lighttpd in the foreground; -m names the module folder used to load mod_webdav and
  // the auth modules.
  return {kLighttpd, "-D", "-f", d + "/lighttpd.conf", "-m", kModules};
}
