// The cases peculiar to Apache: the negotiated sign-in, certificates, the
// folder operations' requests, gzip-compressed answers and files, uploads
// onto a folder's name (a MOVE there would remove the folder), and what
// reaches the log.
#include <gtest/gtest.h>

#include <fstream>

#include "plugins/frame/frame_log.h"
#include "plugins/webdav/dav_protocol.h"
#include "tests/kit/conformance/contract_doubles.h"
#include "tests/kit/memory_logger.h"
#include "tests/kit/read_file.h"
#include "tests/plugins_webdav/webdav_test_support.h"

namespace {

// Standard Base64 with '=' padding turns three input bytes into four characters. A one-byte tail
// gives two characters and two '=', and a two-byte tail gives three and one '='. It is used to
// look for a Basic Authorization value in the log.
std::string Base64(const std::string &text) {
  static const char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < text.size(); i += 3) {
    // Bytes are widened through unsigned char so values above 127 do not sign-extend into the
    // higher bits.
    uint32_t n = static_cast<unsigned char>(text[i]) << 16;
    if (i + 1 < text.size()) n |= static_cast<unsigned char>(text[i + 1]) << 8;
    if (i + 2 < text.size()) n |= static_cast<unsigned char>(text[i + 2]);
    out += table[(n >> 18) & 63];
    out += table[(n >> 12) & 63];
    out += i + 1 < text.size() ? table[(n >> 6) & 63] : '=';
    out += i + 2 < text.size() ? table[n & 63] : '=';
  }
  return out;
}

// Sends the frame log to memory for each test. server_ must be set before Connect, which signs in
// as that server's user.
class ApacheDav : public ::testing::Test {
 protected:
  void SetUp() override { SetFrameLogger(&log); }
  void TearDown() override { SetFrameLogger(nullptr); }
  int Connect(IProtocol_V2 *object, const std::string &url, const std::string &password) {
    return object->Connect(nullptr, DavAuth(url, server_->User(), password).c_str());
  }
  MemoryLogger log;
  ApacheDavServer *server_ = nullptr;
};

TEST_F(ApacheDav, SignInNegotiatesTheOfferedMethodAndRefusesWhatItShould) {
  QF_REQUIRE_APACHE(server);
  // server_ is what Connect reads the user name from, so each test sets it first.
  server_ = server;
  // Each case connects a fresh object. rc is Connect's result, and mask, the sign-in method the
  // object settled on, is checked only when rc is 0.
  struct Case {
    const char *what;
    ApacheDavServer::Host host;
    std::string path, password;
    bool ownCa;
    int rc;
    uint32_t mask;
  } cases[] = {
      {"Digest", ApacheDavServer::kDigest, "", server->Password(), false, 0, CURLAUTH_DIGEST},
      {"Basic", ApacheDavServer::kBasic, "/", server->Password(), false, 0, CURLAUTH_BASIC},
      {"HTTPS with the test CA", ApacheDavServer::kHttps, "", server->Password(), true, 0,
       CURLAUTH_BASIC},
      {"wrong password", ApacheDavServer::kDigest, "", "wrong", false, 22, 0},
      {"wrong path", ApacheDavServer::kBasic, "/no/such/folder", server->Password(), false, 18, 0},
      {"HTTPS with an unknown CA", ApacheDavServer::kHttps, "", server->Password(), false, 1, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    DavObject object = NewDavObject();
    // Only the case that trusts the test CA gets ca_file, so the same HTTPS host without it must
    // fail.
    if (c.ownCa) object->SetOpt("ca_file", server->CaFile().c_str());
    EXPECT_EQ(c.rc, Connect(object.get(), server->Url(c.host, c.path), c.password));
    if (c.rc == 0)
      EXPECT_EQ(c.mask, static_cast<webdav::Protocol *>(object.get())->AuthMask());
  }
}

// A folder's id is '/' followed by its name, and its listing holds only the uploaded file. No root
// entry has an empty id. Removing the folder puts the server's status line in extra, and a lookup
// afterwards returns 1.
TEST_F(ApacheDav, FoldersListWithoutThemselvesAndNewFoldersAreDescribed) {
  QF_REQUIRE_APACHE(server);
  server_ = server;
  DavObject object = NewDavObject();
  ASSERT_EQ(0, Connect(object.get(), server->Url(ApacheDavServer::kDigest), server->Password()));
  _FS_FILE_V2 folder;
  folder.filename = "list me ü%";
  ASSERT_EQ(0, object->CreateDirectoryW("", &folder, nullptr));
  EXPECT_EQ("/list me ü%", folder.id);
  EXPECT_TRUE(folder.IsFolder());
  _FS_FILE_V2 file;
  ASSERT_EQ(0, UploadText(object.get(), folder.id, "a b.txt", "hello", &file));
  EXPECT_EQ(folder.id + "/a b.txt", file.id);
  EXPECT_EQ(5, file.size);
  EXPECT_FALSE(file.modtime.empty());
  RecordingFileList list;
  ASSERT_EQ(0, object->GetFileList(folder.id.c_str(), &list, nullptr));
  ASSERT_EQ(1u, list.Count()) << "the folder itself is not listed";
  EXPECT_EQ("a b.txt", list.Entries()[0].filename);
  RecordingFileList root;
  ASSERT_EQ(0, object->GetFileList("", &root, nullptr));
  EXPECT_NE(nullptr, root.Find("list me ü%"));
  for (const auto &e : root.Entries()) EXPECT_FALSE(e.id.empty()) << "the root is not listed";
  char *extra = nullptr;
  ASSERT_EQ(0, object->DeleteDirectory(folder.id.c_str(), &extra));
  ASSERT_NE(nullptr, extra);
  EXPECT_STREQ("204 No Content", extra);
  object->FreeMem(extra);
  _FS_FILE_V2 gone;
  EXPECT_EQ(1, object->GetFileInfo(folder.id.c_str(), &gone, nullptr)) << "404 is a failure";
}

// 5000 repeated elements give a body the server compresses. Each read of up to 3000 bytes at 0, at
// 1000 and at 10 before the end must equal the same slice of the text uploaded.
TEST_F(ApacheDav, RangesOfAFileTheServerCompressesAreTheFilesBytes) {
  QF_REQUIRE_APACHE(server);
  server_ = server;
  DavObject object = NewDavObject();
  ASSERT_EQ(0, Connect(object.get(), server->Url(ApacheDavServer::kBasic), server->Password()));
  std::string xml = "<?xml version=\"1.0\"?><list>";
  for (int i = 0; i < 5000; ++i) xml += "<item n=\"" + std::to_string(i) + "\"/>";
  xml += "</list>";
  _FS_FILE_V2 file;
  ASSERT_EQ(0, UploadText(object.get(), "", "compressible.xml", xml, &file));
  for (uint64_t offset : {uint64_t(0), uint64_t(1000), uint64_t(xml.size() - 10)}) {
    SCOPED_TRACE(offset);
    std::string got;
    // At ten before the end the length shrinks to 10, and substr clamps the same way, so both
    // sides compare ten bytes.
    ASSERT_EQ(0, ReadText(object.get(), file.id, offset, std::min<uint64_t>(3000, xml.size() - offset), &got));
    EXPECT_EQ(xml.substr(offset, 3000), got);
  }
  object->Delete(file.id.c_str(), nullptr);
}

// Apache's MOVE with "Overwrite: T" removes a folder under the destination
// and everything in it: an upload onto the name of the folder /Keep, which
// holds inside.txt, fails with the reason whether the listing saw the
// folder (it is looked at) or not (the MOVE is sent with "Overwrite: F"),
// and the folder, its file and the rest stay as they were. A file under the
// name is replaced, also one written a moment ago (a weak entity tag).
TEST_F(ApacheDav, AnUploadOntoAFoldersNameLeavesTheFolderAndItsFile) {
  QF_REQUIRE_APACHE(server);
  server_ = server;
  DavObject object = NewDavObject();
  ASSERT_EQ(0, Connect(object.get(), server->Url(ApacheDavServer::kBasic), server->Password()));
  _FS_FILE_V2 keep, inside;
  keep.filename = "Keep";
  ASSERT_EQ(0, object->CreateDirectoryW("", &keep, nullptr));
  ASSERT_EQ(0, UploadText(object.get(), "/Keep", "inside.txt", "inside", &inside));
  // Names in the server's folder that start with .qf- are temporaries an upload left behind, and
  // none may remain after a refused upload.
  auto rootNames = [&] {
    std::vector<std::string> ours;
    for (const std::string &name : OnDiskNames(server->Folder()))
      if (name.compare(0, 4, ".qf-") == 0) ours.push_back(name);
    return ours;
  };
  auto inFile = [&](const std::string &id) { return ReadFileText(server->Folder() + id); };
  // listed is the id the engine passes for Keep: empty when its listing did not show the name,
  // /Keep when it did.
  for (const std::string &listed : {std::string(), std::string("/Keep")}) {
    SCOPED_TRACE(listed.empty() ? "the listing did not show it" : "the listing showed it");
    std::string reason;
    // Both ways return 9 with a reason naming the folder, and the file inside keeps its bytes.
    EXPECT_EQ(9, UploadLikeTheEngine(object.get(), "", "Keep", listed, "new bytes", &reason));
    EXPECT_NE(std::string::npos, reason.find("a folder holds the name")) << reason;
    EXPECT_EQ("inside", inFile("/Keep/inside.txt"));
    EXPECT_TRUE(rootNames().empty()) << "a temporary was left";
  }
  _FS_FILE_V2 file;
  ASSERT_EQ(0, UploadText(object.get(), "", "replaced.txt", "old", &file));
  std::string reason;
  // The second upload follows the first at once, so the name is replaced again within a moment of
  // being written.
  for (const char *bytes : {"newer", "newest"}) {
    ASSERT_EQ(0, UploadLikeTheEngine(object.get(), "", "replaced.txt", file.id, bytes, &reason))
        << reason;
    EXPECT_EQ(bytes, inFile("/replaced.txt"));
  }
  EXPECT_FALSE(log.Contains("files are replaced without one")) << "Apache tests the condition";
  object->Delete(file.id.c_str(), nullptr);
  object->DeleteDirectory("/Keep", nullptr);
}

// Both Basic and Digest are tried. The password is given both as an option and in the sign-in,
// then an upload and a delete run with tracing. The log must hold neither the password, nor the
// Base64 of user:password, nor a Digest response= field.
TEST_F(ApacheDav, NoPasswordAndNoAuthorizationValueReachTheLog) {
  QF_REQUIRE_APACHE(server);
  server_ = server;
  for (ApacheDavServer::Host host : {ApacheDavServer::kBasic, ApacheDavServer::kDigest}) {
    log.Clear();
    DavObject object = NewDavObject();
    object->SetOpt("password", server->Password().c_str());
    ASSERT_EQ(0, Connect(object.get(), server->Url(host), server->Password()));
    _FS_FILE_V2 file;
    ASSERT_EQ(0, UploadText(object.get(), "", "secret-test.txt", "x", &file));
    object->Delete(file.id.c_str(), nullptr);
    const std::string text = log.Text();
    // The masked header in the log shows the trace ran with headers, so the absence checks below
    // cannot pass on an empty log.
    EXPECT_TRUE(log.Contains("Authorization: ***")) << "the trace ran with its headers";
    EXPECT_EQ(std::string::npos, text.find(server->Password()));
    EXPECT_EQ(std::string::npos, text.find(Base64(server->User() + ":" + server->Password())));
    EXPECT_EQ(std::string::npos, text.find("response=\"")) << "no Digest response value";
  }
}

}  // namespace
