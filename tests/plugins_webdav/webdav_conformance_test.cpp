// libwebdav.so, loaded with dlopen, passes the shared conformance suite
// against Apache over Digest, Basic and HTTPS.
#include <gtest/gtest.h>

#include "tests/kit/conformance/plugin_conformance.h"
#include "tests/plugins_webdav/webdav_test_support.h"

namespace {

ConformanceOptions DavOptions(const char *name, ApacheDavServer::Host host) {
  ConformanceOptions o;
  o.name = name;
  o.soPath = DavPluginPath();
  o.identity = "webdav.dll_1.0.6.0";
  o.protocolId = "dav";
  o.expectExtras = true;
  std::string why;
  ApacheDavServer *server = SharedApacheDav(&why);
  if (!server) return o;
  if (host == ApacheDavServer::kHttps) o.setOpts = {{"ca_file", server->CaFile()}};
  o.authJson = DavAuth(server->Url(host), server->User(), server->Password());
  // Each suite writes into a folder of its own below the root (id "").
  o.writableFolder = std::string("/") + name;
  DavObject object = NewDavObject();
  for (const auto &opt : o.setOpts) object->SetOpt(opt.first.c_str(), opt.second.c_str());
  _FS_FILE_V2 folder, info;
  folder.filename = name;
  if (object->Connect(nullptr, o.authJson.c_str()) != 0 ||
      (object->GetFileInfo(o.writableFolder.c_str(), &info, nullptr) != 0 &&
       object->CreateDirectoryW("", &folder, nullptr) != 0))
    ADD_FAILURE() << "cannot make the folder " << o.writableFolder;
  return o;
}

bool Register() {
  if (!ApacheDavServer::CannotRun().empty()) {
    ::testing::RegisterTest("WebdavConformance", "NeedsApache", nullptr, nullptr, __FILE__,
                            __LINE__, []() -> ::testing::Test * {
                              struct Skip : ::testing::Test {
                                void TestBody() override {
                                  GTEST_SKIP() << ApacheDavServer::CannotRun();
                                }
                              };
                              return new Skip;
                            });
    return true;
  }
  RegisterPluginConformance("DavDigest", [] { return DavOptions("DavDigest", ApacheDavServer::kDigest); });
  RegisterPluginConformance("DavBasic", [] { return DavOptions("DavBasic", ApacheDavServer::kBasic); });
  RegisterPluginConformance("DavHttps", [] { return DavOptions("DavHttps", ApacheDavServer::kHttps); });
  return true;
}

const bool kRegistered = Register();

}  // namespace
