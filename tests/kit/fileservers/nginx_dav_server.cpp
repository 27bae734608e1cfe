/*
 * Sets up nginx as a LoopbackDavServer. The constructor makes the served folder and the temp
 * folder owned by the run user, writes the Basic password file, then calls Launch. Launch calls
 * Configure on each port try to rewrite nginx.conf and return a foreground command line. The
 * default constructor allows all five DAV methods; the subclasses pass fewer.
 */
#include <sstream>
#include <utility>

#include "tests/kit/fileservers/loopback_dav_server.h"
#include "tests/kit/fileservers/web_sign_in_files.h"

namespace {

constexpr char kNginx[] = "/usr/sbin/nginx";
constexpr char kDavExtModule[] = "/usr/lib/nginx/modules/ngx_http_dav_ext_module.so";
constexpr char kRunUser[] = "www-data";

}  // namespace

std::string NginxDavServer::CannotRun() {
  return LoopbackDavServer::CannotRun("nginx", kNginx, kDavExtModule,
                                       "nginx and libnginx-mod-http-dav-ext");
}

NginxDavServer::NginxDavServer() : NginxDavServer("PUT DELETE MKCOL COPY MOVE") {}

NginxDavServer::NginxDavServer(std::string davMethods)
    : LoopbackDavServer("nginx", kNginx), methods(std::move(davMethods)) {
  // folder and errorLog must be set before Launch, since Configure writes both into nginx.conf.
  folder = dir / "dav";
  MakeFolderOf(folder, kRunUser);
  // Request bodies are written here by the worker before they are moved.
  MakeFolderOf(dir / "temp", kRunUser);
  errorLog = dir / "error.log";
  WriteServerFile(dir / "basic.pw", HtpasswdShaLine(user, password), 0644);
  Launch();
}

std::vector<std::string> NginxDavServer::Configure(int port) {
  const std::string d = dir.path();
  std::ostringstream c;
  // daemon off keeps nginx in the foreground, so the process ServerProcess started stays the
  // master.
  c << "daemon off;\n"
    << "worker_processes 1;\n"
    << "user " << kRunUser << " " << kRunUser << ";\n"
    << "pid " << d << "/nginx.pid;\n"
    << "error_log " << errorLog << " warn;\n"
    << "load_module " << kDavExtModule << ";\n"
    << "events { worker_connections 256; }\n"
    << "http {\n"
    << "  access_log off;\n";
  // Every temp path is pointed below temp, the folder the constructor gave to www-data, so the
  // worker can write into it.
  for (const char *kind : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
    c << "  " << kind << "_temp_path " << d << "/temp/" << kind << ";\n";
  c << "  server {\n"
    << "    listen 127.0.0.1:" << port << ";\n"
    << "    location /dav/files/ {\n"
    << "      alias " << folder << "/;\n"
    << "      dav_methods " << methods << ";\n"
    << "      dav_ext_methods PROPFIND OPTIONS;\n"
    << "      dav_access user:rw group:rw all:r;\n"
    << "      client_max_body_size 0;\n"
    << "      auth_basic \"Quillfern DAV\";\n"
    << "      auth_basic_user_file " << d << "/basic.pw;\n"
    << "    }\n"
    << "  }\n"
    << "}\n";
  WriteServerFile(d + "/nginx.conf", c.str(), 0644);
  // -e: the log nginx writes before it has read the configuration.
  return {kNginx, "-p", d, "-c", d + "/nginx.conf", "-e", errorLog};
}
