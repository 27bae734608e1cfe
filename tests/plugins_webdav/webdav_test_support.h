#pragma once
// What the webdav tests share: the credential text as the credential form
// fills it, protocol objects made directly from the plug-in's code, the
// Apache server of the test program, and small transfer helpers.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "contract/protocol.h"
#include "tests/kit/conformance/plugin_conformance.h"
#include "tests/kit/fileservers/apache_dav_server.h"

// The "Connect Information" group filled with url, user and password.
std::string DavAuth(const std::string &url, const std::string &user, const std::string &password);

struct DavReleaser {
  void operator()(IProtocol_V2 *p) const {
    if (p) p->Release();
  }
};
using DavObject = std::unique_ptr<IProtocol_V2, DavReleaser>;

// A protocol object of the plug-in's code, made directly (no dlopen).
DavObject NewDavObject(IProtocolManager *manager = nullptr);

// The Apache server of this test program; skips the running test when not
// root, fails it when the server should start and does not.
#define QF_REQUIRE_APACHE(server)                                   \
  std::string apacheWhy;                                            \
  ApacheDavServer *server = nullptr;                                \
  try {                                                             \
    server = SharedApacheDav(&apacheWhy);                           \
  } catch (const std::exception &e) {                               \
    FAIL() << e.what();                                             \
  }                                                                 \
  if (!server) GTEST_SKIP() << apacheWhy

// lib<name>.so beside the program (QF_BIN_DIR).
std::string DavPluginPath();

// The shared conformance suite's options for libwebdav.so signed in at `url`
// (the server's DAV folder): each suite writes into a folder "/<name>" of its
// own, made here when missing (a failure when it cannot be).
ConformanceOptions DavConformanceOptions(
    const std::string &name, const std::string &url, const std::string &user,
    const std::string &password,
    const std::vector<std::pair<std::string, std::string>> &setOpts = {});

// Upload of `bytes` as parent/name; the stored record in *record.
int UploadText(IProtocol_V2 *object, const std::string &parent, const std::string &name,
               const std::string &bytes, _FS_FILE_V2 *record);
// Upload of `bytes` as parent/name the engine's way: a 13 starts the file
// again at once (three starts at most). The record carries `listedId`, the id
// a listing gave the name ("" for none). *reason gets the last extra text,
// *first (when given) the first start's answer.
int UploadLikeTheEngine(IProtocol_V2 *object, const std::string &parent, const std::string &name,
                        const std::string &listedId, const std::string &bytes, std::string *reason,
                        int *first = nullptr);
// The names in a folder on the server's disk, sorted ("." and ".." left out).
std::vector<std::string> OnDiskNames(const std::string &folder);
// Read of length bytes at offset; *bytes gets what reached the sink.
int ReadText(IProtocol_V2 *object, const std::string &id, uint64_t offset, uint64_t length,
             std::string *bytes);
