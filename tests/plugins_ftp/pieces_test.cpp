// The pieces without a server: server paths and URLs, SFTP quoting, the
// field lists and their caller buffers, options and capability masks, and
// the small slots.
#include <gtest/gtest.h>

#include <cstring>

#include "common/json_object.h"
#include "plugins/ftp/charset.h"
#include "plugins/ftp/command_text.h"
#include "plugins/ftp/fields/field_descriptor.h"
#include "plugins/ftp/ftp_variant.h"
#include "plugins/ftp/glob_safe_path.h"
#include "plugins/ftp/listed_names.h"
#include "plugins/ftp/server_path.h"
#include "plugins/ftp/temporary_names.h"
#include "tests/plugins_ftp/ftp_test_support.h"

namespace {

using namespace ftp;

struct PathCase {
  const char *url;
  const char *mountPoint;  // sftp_root "false" for "User home"
  const char *id;
  const char *commandPath;
  const char *itemUrl;
};

TEST(FtpPaths, CommandPathsAndItemUrls) {
  const PathCase cases[] = {
      {"ftp://host:21/pub", "", "/a/b.txt", "pub/a/b.txt", "ftp://host:21/pub/a/b.txt"},
      // The login folder, the top: no path at all ("/" is the machine's root
      // where a server does not lock its users in).
      {"ftp://host:21", "", "/", "", "ftp://host:21/"},
      {"ftp://host:21", "", "", "", "ftp://host:21/"},
      {"ftp://host:21/pub", "", "/..", "", "ftp://host:21/"},
      {"ftp://host:21/pub", "", "/a b.txt", "pub/a b.txt", "ftp://host:21/pub/a%20b.txt"},
      {"ftp://host:21", "", "/caf\xe9", "caf\xe9", "ftp://host:21/caf%E9"},
      {"sftp://host:22/pub", "true", "/a/b.txt", "/pub/a/b.txt", "sftp://host:22/pub/a/b.txt"},
      {"sftp://host:22/pub", "false", "/a b.txt", "pub/a b.txt", "sftp://host:22/~/pub/a%20b.txt"},
  };
  for (const PathCase &c : cases) {
    SCOPED_TRACE(std::string(c.url) + " " + c.id);
    Settings s;
    SetServerUrl(s, c.url);
    if (*c.mountPoint) s["sftp_root"] = c.mountPoint;
    // What Connect does: the path leaves the URL, "~" marks home mode.
    std::string url = Setting(s, "url");
    url.erase(url.size() - Setting(s, "root_path").size());
    if (Setting(s, "sftp_root") == "false") url += "/~";
    s["url"] = url;
    EXPECT_EQ(c.commandPath, CommandPath(s, c.id));
    EXPECT_EQ(c.itemUrl, ItemUrl(s, c.id));
  }
  Settings tls;
  SetServerUrl(tls, "ftps://host:990/pub/data/");
  EXPECT_EQ("ftp://host:990/pub/data/", Setting(tls, "url"));
  EXPECT_EQ("/pub/data", Setting(tls, "root_path"));
  EXPECT_EQ("true", Setting(tls, "ssl"));
  EXPECT_EQ("ftp", Setting(tls, "type"));
}

// Nothing above the login folder, the top of every FTP address, is looked
// at: the folders above the root are the address path's own, the login
// folder last; the address keeps no path of its own, a trailing "/" neither.
TEST(FtpPaths, NothingAboveTheLoginFolder) {
  for (const char *url : {"ftp://host:21", "ftp://host:21/"}) {
    Settings s;
    SetServerUrl(s, url);
    EXPECT_FALSE(HasFolderAbove(s, "/")) << url;
    EXPECT_FALSE(HasFolderAbove(s, "")) << url;
    EXPECT_TRUE(HasFolderAbove(s, "/a")) << url;
    EXPECT_EQ("/", LoginFolderId(s)) << url;
    EXPECT_EQ("ftp://host:21", ServerPart(url));
  }
  Settings pub;
  SetServerUrl(pub, "ftp://host:21/pub/data/");
  EXPECT_TRUE(HasFolderAbove(pub, "/"));
  EXPECT_EQ("/..", FolderAbove("/"));
  EXPECT_TRUE(HasFolderAbove(pub, "/.."));
  EXPECT_EQ("/../..", FolderAbove("/.."));
  EXPECT_FALSE(HasFolderAbove(pub, "/../.."));
  EXPECT_EQ("/../..", LoginFolderId(pub));
  EXPECT_EQ("ftp://u:p@host:21", ServerPart("ftp://u:p@host:21/pub/data/"));
  EXPECT_EQ("ftp://host:21", ServerPart("ftp://host:21"));
}

// The blanks that begin a write's argument, where a server may store them
// as "_": at its very start or after "./" steps, never after another
// folder's name, nor inside or at the end of a name.
TEST(FtpPaths, BlanksThatBeginAnArgument) {
  const struct {
    const char *argument;
    size_t blanks;
  } cases[] = {
      {" lead.txt", 1}, {"  two", 2},       {"./ lead.txt", 1}, {".// lead.txt", 1},
      {"././ x", 1},    {" r3 root/x", 1},  {"sub/ a.txt", 0},  {"d/./ z", 0},
      {"plain", 0},     {"trail ", 0},      {"", 0},            {" ", 1},
  };
  for (const auto &c : cases) EXPECT_EQ(c.blanks, LeadingBlanks(c.argument)) << c.argument;
}

TEST(FtpPaths, SftpQuotingAndUnsafeTexts) {
  EXPECT_EQ("\"a b\"", SftpQuoted("a b"));
  EXPECT_EQ("\"q\\\"uote\\\\back\"", SftpQuoted("q\"uote\\back"));
  EXPECT_FALSE(IsCommandSafe("a\rb"));
  EXPECT_FALSE(IsCommandSafe(std::string("a\0b", 3)));
  for (const char *bad : {"", ".", "..", "a/b", "a\nb"}) EXPECT_FALSE(IsPlainName(bad)) << bad;
  EXPECT_TRUE(IsPlainName("..hidden"));
  // A ".." step names a folder above the item's own; names holding dots do not.
  for (const char *above : {"..", "/..", "/../etc", "/a/../..", "/a/.."})
    for (const bool sftp : {false, true})
      EXPECT_NE("", PathRefusal(above, sftp)) << above;
  for (const char *fine : {"", "/", "/..hidden", "/a..b", "/...", "/a/b.."})
    EXPECT_EQ("", PathRefusal(fine, false)) << fine;
  EXPECT_NE("", NameRefusal("..", false));
}

TEST(FtpFields, ListsAsTheFormsShowThem) {
  const std::string ftpAuth = AuthFieldList(FtpBuild()).ToString();
  EXPECT_EQ(
      "[{\"data\":[{\"url\":{\"default\":\"ftp://host\",\"label\":\"URL\",\"optional\":false,"
      "\"read_only\":false,\"value\":\"string\"}},{\"port\":{\"label\":\"Port\",\"optional\":false,"
      "\"read_only\":false,\"value\":\"string\"}},{\"ssl\":{\"label\":\"SSL/TLS\",\"optional\":false,"
      "\"read_only\":false,\"value\":\"boolean\"}},{\"active\":{\"label\":\"Active mode\",\"optional\":"
      "false,\"read_only\":false,\"value\":\"boolean\"}},{\"anonymous\":{\"label\":\"Anonymous\","
      "\"optional\":false,\"read_only\":false,\"value\":\"boolean\"}},{\"user\":{\"label\":\"User\","
      "\"optional\":true,\"read_only\":false,\"value\":\"string\"}},{\"password\":{\"label\":"
      "\"Password\",\"optional\":true,\"read_only\":false,\"value\":\"password\"}}],"
      "\"default_visible\":\"expanded\",\"name\":\"Connect Information\",\"optional\":\"false\"}]\n",
      ftpAuth);
  const JsonObject sftp = AuthFieldList(SftpBuild());
  const Json::Value &data = sftp.Node()[0]["data"];
  ASSERT_EQ(7u, data.size());
  EXPECT_EQ("sftp://host:22", data[0]["url"]["default"].asString());
  EXPECT_EQ("22", data[1]["port"]["default"].asString());
  EXPECT_EQ("string;browse", data[4]["key_file"]["value"].asString());
  EXPECT_EQ("string:User home/System root", data[6]["mount_point"]["value"].asString());

  const JsonObject ftpOptions = OptionFieldList(FtpBuild());
  EXPECT_EQ(2u, ftpOptions.Node()[0]["data"].size());
  EXPECT_EQ("collapsed", ftpOptions.Node()[1]["default_visible"].asString());
  EXPECT_EQ("true", ftpOptions.Node()[1]["optional"].asString());
  EXPECT_EQ(5u, ftpOptions.Node()[1]["data"].size());
  EXPECT_EQ(1u, OptionFieldList(SftpBuild()).Node()[0]["data"].size()) << "no charset on sftp";
}

TEST(FtpFields, CallerBufferRule) {
  const JsonObject list = AuthFieldList(FtpBuild());
  const unsigned n = static_cast<unsigned>(list.ToString().size());
  std::string buffer(n + 8, 'x');
  unsigned len = n;
  EXPECT_EQ(3, HandOutFieldList(list, &buffer[0], &len));
  EXPECT_EQ(n + 1, len);
  EXPECT_EQ('x', buffer[0]) << "the buffer is untouched";
  len = n + 8;
  EXPECT_EQ(0, HandOutFieldList(list, &buffer[0], &len));
  EXPECT_EQ(n, len);
  EXPECT_EQ(list.ToString(), std::string(buffer.c_str()));
  EXPECT_EQ('\0', buffer[n + 7]) << "the rest is cleared";
}

TEST(FtpObject, OptionsCapabilitiesAndSmallSlots) {
  struct Case {
    bool sftp;
    const char *useServerTime;  // "" = never set
    uint32_t mask;
  } cases[] = {{false, "", 0x920}, {false, "true", 0x920}, {false, "false", 0x120},
               {true, "", 0x121},  {true, "true", 0x921},  {true, "false", 0x121}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.sftp ? "sftp " : "ftp ") + c.useServerTime);
    ProtocolHolder o = NewFtpObject(c.sftp);
    if (*c.useServerTime) {
      EXPECT_EQ(0, o->SetOpt("OPTION_FIELDS",
                             OptionFields("Autodetect", std::string(c.useServerTime) == "true").c_str()));
    }
    EXPECT_EQ(c.mask, o->GetCapabilities());
  }
  ProtocolHolder o = NewFtpObject(false);
  EXPECT_EQ(6001, o->SetOpt("option_fields", "not json"));
  EXPECT_EQ(6001, o->Connect(nullptr, "{broken"));
  EXPECT_EQ(0, o->SetOpt("unknown", "x"));

  uint64_t total = 0, second = 1;
  EXPECT_EQ(0, o->GetQuota(&total, &second));
  EXPECT_EQ(2560ULL << 32, total);
  EXPECT_EQ(0u, second);
  o->SetQuotaCallback(nullptr, [](void *, IProtocol_V2 *, uint64_t *t, uint64_t *u) {
    *t = 1000;
    *u = 300;
    return 1;
  });
  EXPECT_EQ(0, o->GetQuota(&total, &second));
  EXPECT_EQ(1000u, total);
  EXPECT_EQ(700u, second);

  char buf[4] = {'x', 'x', 'x', 'x'};
  unsigned len = 0;
  EXPECT_EQ(3, o->GetRootId(buf, &len)) << "no room for the NUL";
  len = 1;
  EXPECT_EQ(0, o->GetRootId(buf, &len));
  EXPECT_EQ(0u, len);
  EXPECT_EQ('\0', buf[0]);
  EXPECT_EQ(22, o->GetRootId(buf, nullptr));
  const char *name = nullptr;
  EXPECT_EQ(0, o->GetProtocolName(&name));
  EXPECT_STREQ("ftp;ftps;ad_ftp", name);
  // Nothing to read: a length of 0 answers at once.
  EXPECT_EQ(0, o->Read("/x", 0, 0, nullptr, nullptr, nullptr));
}

}  // namespace

namespace {

TEST(FtpAnswers, FeaturesAreReadFromTheirOwnLines) {
  const std::string feat =
      "211-Features:\r\n MDTM\r\n MLST type*;size*;modify*;\r\n LANG EN*;UTF8\r\n utf8\r\n"
      " MFMT\r\n211 End\r\n";
  EXPECT_TRUE(ListsFeature(feat, "UTF8")) << "in any case";
  EXPECT_TRUE(ListsFeature(feat, "MFMT"));
  EXPECT_TRUE(ListsFeature(feat, "MLST")) << "with its parameters";
  EXPECT_FALSE(ListsFeature(" LANG EN*;UTF8\r\n", "UTF8")) << "a parameter is no feature";
  EXPECT_FALSE(ListsFeature("211 UTF8 is not here\r\n", "UTF8")) << "only lines led by a blank";
  EXPECT_FALSE(ListsFeature("", "UTF8"));
}

TEST(FtpTemporaries, NamesCarryTheirFilesHash) {
  const std::string name = TemporaryName("report.pdf");
  uint32_t hash = 0;
  bool hasHash = false;
  ASSERT_TRUE(IsTemporaryName(name, &hash, &hasHash)) << name;
  EXPECT_TRUE(hasHash);
  EXPECT_EQ(TargetNameHash("report.pdf"), hash);
  EXPECT_NE(name, TemporaryName("report.pdf")) << "each upload has its own";
  // The older form without the file's hash may be a user's own file.
  for (const char *other : {".qf-0123456789abcdef.part", ".qf-0123.part", "qf-0123456789abcdef.part", ".qf-0123456789ABCDEF.part",
                            ".qf-01234567-0123456789abcdef.partial", ".qf-0123456789abcdefg.part",
                            "report.pdf"})
    EXPECT_FALSE(IsTemporaryName(other, &hash, &hasHash)) << other;
}

TEST(FtpTemporaries, AsideNamesAreOfTheirOwnForm) {
  const std::string name = AsideName("report.pdf");
  uint64_t hash = 0;
  ASSERT_TRUE(IsAsideName(name, &hash)) << name;
  EXPECT_EQ(AsideNameHash("report.pdf"), hash);
  EXPECT_NE(AsideNameHash("report.pdf"), AsideNameHash("report.pdf "));
  EXPECT_NE(name, AsideName("report.pdf")) << "each replace has its own";
  uint32_t shortHash = 0;
  bool hasHash = false;
  EXPECT_FALSE(IsTemporaryName(name, &shortHash, &hasHash)) << "never taken for a stale temporary";
  EXPECT_FALSE(IsAsideName(TemporaryName("report.pdf"), &hash));
  for (const char *other :
       {".qf-0123456789abcdef-01234567.asides", ".qf-0123456789ABCDEF-01234567.aside",
        ".qf-0123456789abcde-012345678.aside", "qf-0123456789abcdef-01234567.aside"})
    EXPECT_FALSE(IsAsideName(other, &hash)) << other;
}

// A user's file named in one of our forms would be hidden by listings and
// removed as ours: it is refused, with the reason; a name that merely
// resembles ours is an ordinary name.
TEST(FtpTemporaries, FilesNamedInOurFormsAreRefused) {
  for (const std::string &ours : {std::string(".qf-0123abcd-0123456789abcdef.part"),
                                  TemporaryName("a.txt"), AsideName("a.txt")}) {
    const std::string why = OwnNameRefusal(ours);
    EXPECT_NE(std::string::npos, why.find("upload temporaries")) << ours << ": " << why;
    EXPECT_NE(std::string::npos, why.find(ours)) << why;
  }
  for (const char *plain :
       {".qf-0123456789abcdef.part", "a.txt", ".qf-0123abcd-0123456789abcdef.part.txt"})
    EXPECT_EQ("", OwnNameRefusal(plain)) << plain;
}

const std::string kCafe = "caf\xc3\xa9.txt";         // "café.txt" in UTF-8
const std::string kCafeCp1252 = "caf\xe9.txt";
const std::string kNihon = "\xe6\x97\xa5\xe6\x9c\xac.txt";  // "日本.txt"
// "Ã©.txt": its CP1252 bytes are the UTF-8 bytes of "é.txt".
const std::string kLookalike = "\xc3\x83\xc2\xa9.txt";

NameCharset CharsetOf(NameEncoding encoding) {
  NameCharset charset;
  charset.encoding = encoding;
  return charset;
}

struct NameBytesCase {
  NameEncoding encoding;
  std::string name;
  std::string bytes;  // a new name's bytes ("" refused)
};

// A new name goes out in bytes that read back as the very same name, each
// encoding by its own rule, never by what else is on the server.
TEST(FtpNameCharsets, NewNamesReadBackAsThemselves) {
  using E = NameEncoding;
  const NameBytesCase cases[] = {
      {E::kLocalServer, "plain.txt", "plain.txt"},
      {E::kLocalServer, kCafe, kCafeCp1252},
      {E::kLocalServer, kNihon, kNihon},          // CP1252 cannot hold it: UTF-8
      {E::kLocalServer, kLookalike, kLookalike},  // CP1252 bytes would read "é.txt"
      {E::kUtf8Server, kCafe, kCafe},
      {E::kUtf8Server, kNihon, kNihon},
      {E::kLocal, kCafe, kCafeCp1252},
      {E::kLocal, kLookalike, "\xc3\xa9.txt"},  // every name is read in CP1252 there
      {E::kLocal, kNihon, ""},
      {E::kAsIs, kCafe, kCafe},
  };
  for (const NameBytesCase &c : cases) {
    SCOPED_TRACE(static_cast<int>(c.encoding));
    SCOPED_TRACE(c.name);
    std::string bytes = "untouched";
    const bool written = NewNameToServer(c.name, CharsetOf(c.encoding), &bytes);
    if (c.bytes.empty()) {
      EXPECT_FALSE(written);
      EXPECT_EQ("untouched", bytes);
      continue;
    }
    ASSERT_TRUE(written);
    EXPECT_EQ(c.bytes, bytes);
    EXPECT_EQ(c.name, NameFromServer(bytes, CharsetOf(c.encoding)));
  }
}

// Listed bytes are read one name at a time under Autodetect, whatever the
// server said at sign-in; the choices read every name alike.
TEST(FtpNameCharsets, ListedNamesAreReadOneByOne) {
  using E = NameEncoding;
  const struct {
    NameEncoding encoding;
    std::string bytes;
    std::string shown;
  } cases[] = {
      {E::kLocalServer, kCafeCp1252, kCafe}, {E::kLocalServer, kCafe, kCafe},
      {E::kUtf8Server, kCafeCp1252, kCafe},  {E::kUtf8Server, kCafe, kCafe},
      {E::kLocal, kCafe, "caf\xc3\x83\xc2\xa9.txt"}, {E::kLocal, kCafeCp1252, kCafe},
      {E::kAsIs, kCafeCp1252, kCafeCp1252},
      // CP1252 has no character 0x81: the bytes stay.
      {E::kUtf8Server, "a\x81.txt", "a\x81.txt"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(c.shown, NameFromServer(c.bytes, CharsetOf(c.encoding)))
        << static_cast<int>(c.encoding) << " " << c.bytes;
}

TEST(FtpNameCharsets, ListedBytesAreKeptWhereANewNameWouldDiffer) {
  const NameCharset utf8 = CharsetOf(NameEncoding::kUtf8Server);
  ListedNames listed;
  listed.Keep("/latin", {{kCafe, kCafeCp1252}, {"plain.txt", "plain.txt"}, {kNihon, kNihon}}, utf8);
  std::string bytes;
  ASSERT_TRUE(listed.Find("/latin", kCafe, &bytes));
  EXPECT_EQ(kCafeCp1252, bytes);
  EXPECT_FALSE(listed.Find("/latin", "plain.txt", &bytes)) << "a new name's bytes serve";
  EXPECT_FALSE(listed.Find("/latin", kNihon, &bytes));
  EXPECT_FALSE(listed.Find("/other", kCafe, &bytes)) << "per folder";
  // Both forms of one name listed: a write goes to the one a new name would.
  listed.Keep("/latin", {{kCafe, kCafeCp1252}, {kCafe, kCafe}}, utf8);
  EXPECT_FALSE(listed.Find("/latin", kCafe, &bytes));
  // The root under either id.
  listed.Keep("", {{kCafe, kCafeCp1252}}, utf8);
  EXPECT_TRUE(listed.Find("/", kCafe, &bytes));
  // A later listing without the name forgets it.
  listed.Keep("/", {}, utf8);
  EXPECT_FALSE(listed.Find("", kCafe, &bytes));
}

}  // namespace
