// Caller buffers, field lists, the exports helper and the option keys every
// cloud protocol object shares.
#include <gtest/gtest.h>

#include <cstring>

#include "common/aerror.h"
#include "plugins/frame/caller_buffer.h"
#include "plugins/frame/cloud_exports.h"
#include "plugins/frame/cloud_protocol.h"
#include "plugins/frame/option_fields.h"
#include "tests/kit/conformance/contract_doubles.h"

namespace {

// Each row copies the ten-character text into a buffer of row.len bytes, so success needs 11 bytes
// for the text and its NUL. Both rules return 0 and set *len to 10 on success, and both return 3
// when the text does not fit. On failure, KeepLength leaves *len as given, so {3} stays 3, while
// NeedLength sets *len to the 11 bytes needed, even from 0. Length 10 is the edge case: it fails
// under both rules.
TEST(CallerBuffer, TextAndNulMustFitOrNothingIsWritten) {
  const std::string text = "0123456789";
  struct Row {
    unsigned len;
    BufferRule rule;
    int result;
    unsigned lenAfter;
  } rows[] = {
      {64, BufferRule::KeepLength, 0, 10}, {11, BufferRule::KeepLength, 0, 10},
      {10, BufferRule::KeepLength, 3, 10}, {3, BufferRule::KeepLength, 3, 3},
      {64, BufferRule::NeedLength, 0, 10}, {11, BufferRule::NeedLength, 0, 10},
      {10, BufferRule::NeedLength, 3, 11}, {0, BufferRule::NeedLength, 3, 11},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(std::to_string(row.len) + (row.rule == BufferRule::KeepLength ? " A" : " B"));
    // Filling with '#' shows exactly which bytes a copy touched: the text and its NUL, then zeros
    // up to the old *len, and nothing past it.
    std::string buf(80, '#');
    unsigned len = row.len;
    EXPECT_EQ(CopyTextToBuffer(text, &buf[0], &len, row.rule), row.result);
    EXPECT_EQ(len, row.lenAfter);
    if (row.result == 0) {
      EXPECT_STREQ(buf.c_str(), "0123456789");
      // For len 11 this compares two empty strings; for len 64 it expects bytes 11 through 63, 53
      // in all, to be NUL.
      EXPECT_EQ(buf.substr(11, row.len - 11), std::string(row.len - 11, '\0')) << "cleared up to *len";
      EXPECT_EQ(buf.substr(row.len), std::string(80 - row.len, '#')) << "written past *len";
    } else {
      // A refused copy must leave all 80 bytes as they were.
      EXPECT_EQ(buf, std::string(80, '#'));
    }
  }
  // The length parameter's type is a template parameter, so an int works too; a negative length is
  // refused with 3 and is left at -1.
  int signedLen = -1;
  char one[1];
  EXPECT_EQ(CopyTextToBuffer(text, one, &signedLen, BufferRule::KeepLength), 3);
  EXPECT_EQ(signedLen, -1);
  // A null buffer or a null length pointer is answered with 4, a different code from a buffer that
  // is too small.
  EXPECT_EQ(CopyTextToBuffer(text, nullptr, &signedLen, BufferRule::KeepLength), 4);
  EXPECT_EQ(CopyTextToBuffer<int>(text, one, nullptr, BufferRule::KeepLength), 4);
}

// The expected texts show keys in alphabetical order, every text ending in a newline, and a
// field's value holding its type name.
TEST(FieldLists, TheBuildersWriteTheExactTexts) {
  EXPECT_EQ(AddOptionField("enable_move", "boolean", "Enable delete/rename/move folder").ToString(),
            "{\"enable_move\":{\"label\":\"Enable delete/rename/move folder\",\"optional\":false,"
            "\"read_only\":false,\"value\":\"boolean\"}}\n");
  // The group's "optional" is the string "true", not a JSON boolean, while each field's "optional"
  // is a boolean.
  EXPECT_EQ(OptionGroupsText({ProxyOptionGroup()}),
            "[{\"data\":[{\"proxy_type\":{\"label\":\"Type\",\"optional\":false,\"read_only\":false,"
            "\"value\":\"string:None/SOCKS4/SOCKS5/HTTP with TUNNEL/HTTP without TUNNEL\"}},"
            "{\"proxy_host\":{\"label\":\"Host\",\"optional\":false,\"read_only\":false,\"value\":\"string\"}},"
            "{\"proxy_port\":{\"label\":\"Port\",\"optional\":false,\"read_only\":false,\"value\":\"string\"}},"
            "{\"proxy_user\":{\"label\":\"User\",\"optional\":false,\"read_only\":false,\"value\":\"string\"}},"
            "{\"proxy_password\":{\"label\":\"Password\",\"optional\":false,\"read_only\":false,"
            "\"value\":\"password\"}}],"
            "\"default_visible\":\"collapsed\",\"name\":\"Proxy\",\"optional\":\"true\"}]\n");
  // Width and height come out as JSON numbers inside "params", and the protocol name sits beside
  // them.
  EXPECT_EQ(WebLoginFields("vessora", 780, 480, "Vessora Login"),
            "{\"params\":{\"height\":480,\"title\":\"Vessora Login\",\"width\":780},\"protocol\":\"vessora\"}\n");
}

// The smallest cloud object: the shared slots and option keys, nothing else.
class BareCloud final : public CloudProtocol {
 public:
  // The manager receives this identity string in the naming call checked by the first option test.
  explicit BareCloud(IProtocolManager *manager)
      : CloudProtocol(manager, "bare.dll_1.0.0.0", pool) {}
  // Static, so every BareCloud shares this pool; the proxy fields of an option document land here,
  // and the second option test reads them back from the class.
  static CURLQueue<CloudCURL> pool;
  // Keys the base class does not handle reach OnOption, lowercased, as the expected
  // {"agent","Quillfern"} for "Agent" shows.
  std::vector<std::pair<std::string, std::string>> others;
  std::vector<std::string> otherFields;

  int GetDisplayName(char *, int *) override { return 0; }
  int GetQuota(uint64_t *, uint64_t *) override { return 0; }
  // The comma operator stores the name in *out and then returns 0.
  int GetProtocolName(const char **out) override { return *out = "bare", 0; }
  int GetFileList(const char *, IFileList *, char **) override { return 0; }
  int GetFileInfo(const char *, _FS_FILE_V2 *, char **) override { return 0; }
  int Rename(const char *, const char *, _FS_FILE_V2 *, char **) override { return 0; }
  int Move(const char *, const char *, _FS_FILE_V2 *, char **) override { return 0; }
  int MoveDir(const char *, const char *, _FS_FILE_V2 *, char **) override { return 0; }
  int CreateDirectoryW(const char *, _FS_FILE_V2 *, char **) override { return 0; }
  int Delete(const char *, char **) override { return 0; }
  int DeleteDirectory(const char *, char **) override { return 0; }
  int Read(const char *, uint64_t, uint64_t, std::shared_ptr<_FS_HANDLE>, IFetchCallback *,
           char **) override { return 0; }
  int Upload(const char *, std::shared_ptr<_FS_HANDLE>, ICacheIO *, _FS_FILE_V2 *, int,
             char **) override { return 0; }
  int SetFileTime(const char *, std::string, std::string, std::string, _FS_FILE_V2 *,
                  char **) override { return 6; }
  // ReportPid sends the pid to the manager, which lets the first option test find it with
  // LastSet("pid").
  int GetCredential(char *, int *) override { return ReportPid(), 0; }
  uint32_t GetCapabilities() override { return 0; }
  int Connect(IProtocolAuth *, const char *) override { return 0; }
  int GetRootId(char *, unsigned *) override { return 22; }

 protected:
  // A null value is recorded as an empty string, so the recorded pairs never hold a null.
  int OnOption(const std::string &key, const char *value) override {
    others.emplace_back(key, value ? value : "");
    return 0;
  }
  // This receives keys from option documents that the base class does not take, such as "mine" and
  // the wrongly cased "Proxy_User".
  void OnOptionField(const std::string &key, const Json::Value &) override { otherFields.push_back(key); }
};
CURLQueue<CloudCURL> BareCloud::pool;

// The deleter ends objects with Release rather than delete.
struct Released {
  void operator()(BareCloud *p) const { p->Release(); }
};

// Construction makes exactly one naming call with a 256-byte length, and the object's pid is the
// first id the manager issued.
TEST(CloudOptions, CommonKeysWithoutRegardToCase) {
  RecordingManager manager;
  std::unique_ptr<BareCloud, Released> object(new BareCloud(&manager));
  ASSERT_EQ(manager.NameCalls().size(), 1u);
  EXPECT_EQ(manager.NameCalls()[0].identity, "bare.dll_1.0.0.0");
  EXPECT_EQ(manager.NameCalls()[0].length, 256);
  EXPECT_EQ(object->Pid(), manager.IssuedIds().at(0));
  object->GetCredential(nullptr, nullptr);
  std::string pid, value;
  ASSERT_TRUE(manager.LastSet("pid", &pid, &value));
  EXPECT_EQ(pid, object->Pid());
  EXPECT_EQ(value, object->Pid());

  // Boolean values are compared without regard to case: "TRUE" turns the flag on, and "yes" turns
  // it off again.
  EXPECT_EQ(object->SetOpt("ALLOW_MOVE", "TRUE"), 0);
  EXPECT_TRUE(object->AllowMove());
  EXPECT_EQ(object->SetOpt("allow_move", "yes"), 0);
  EXPECT_FALSE(object->AllowMove());
  EXPECT_EQ(object->SetOpt("SpeedLimit", "65536"), 0);
  EXPECT_EQ(object->SpeedLimit(), 65536);
  // Before each bad text the limit is set to 100, so a value kept from before would show.
  // Non-digits, a sign, trailing letters, an empty text and a number too large for the type all
  // give 0.
  for (const char *bad : {"abc", "-5", "12x", "", "99999999999999999999"}) {
    object->SetOpt("speedlimit", "100");
    EXPECT_EQ(object->SetOpt("speedlimit", bad), 0);
    EXPECT_EQ(object->SpeedLimit(), 0) << bad;
  }
  // "pid" and "agent" are not shared keys, so both go to OnOption, lowercased, in the order they
  // were set.
  EXPECT_EQ(object->SetOpt("pid", "{x}"), 0);
  EXPECT_EQ(object->SetOpt("Agent", "Quillfern"), 0);
  const std::vector<std::pair<std::string, std::string>> others = {{"pid", "{x}"}, {"agent", "Quillfern"}};
  EXPECT_EQ(object->others, others);
  // A null key with a null value is answered with 0, not refused.
  EXPECT_EQ(object->SetOpt(nullptr, nullptr), 0);
  EXPECT_EQ(object->SetQuota(1, 2), NOT_SUPPORTED);
  EXPECT_EQ(object->Reserved(nullptr, nullptr), 0);
  object->FreeMem(nullptr);
}

// No manager means no pid. In the document, enable_move is read as a text and the proxy keys that
// match exactly go to the pool. "mine" and "Proxy_User" go to OnOptionField. The group without
// "data" and the bare 7 are passed over without an error.
TEST(CloudOptions, OptionFieldsSetMoveAndTheLibrarysProxy) {
  std::unique_ptr<BareCloud, Released> object(new BareCloud(nullptr));
  EXPECT_EQ(object->Pid(), "") << "no manager, no pid";
  const std::string fields =
      "[{\"name\":\"Options\",\"data\":[{\"enable_move\":{\"value\":\"true\"}},{\"mine\":{\"value\":1}}]},"
      "{\"name\":\"Proxy\",\"data\":[{\"proxy_type\":{\"value\":\"SOCKS5\"}},"
      "{\"proxy_host\":{\"value\":\"10.0.0.1\"}},{\"proxy_port\":{\"value\":\"1080\"}},"
      "{\"Proxy_User\":{\"value\":\"not exact\"}},{\"proxy_password\":{\"value\":\"pw\"}}]},"
      "{\"name\":\"no data\"}, 7]";
  EXPECT_EQ(object->SetOpt("OPTION_FIELDS", fields.c_str()), 0);
  EXPECT_TRUE(object->AllowMove());
  const CloudProxySettings proxy = BareCloud::pool.ProxySettings();
  EXPECT_EQ(proxy.type, "SOCKS5");
  EXPECT_EQ(proxy.host, "10.0.0.1");
  EXPECT_EQ(proxy.port, "1080");
  // "Proxy_User" differs from "proxy_user" only in case, so the user stays empty and the key goes
  // to OnOptionField instead.
  EXPECT_EQ(proxy.user, "");
  EXPECT_EQ(proxy.password, "pw");
  const std::vector<std::string> otherFields = {"mine", "Proxy_User"};
  EXPECT_EQ(object->otherFields, otherFields);

  // "None" is kept as it is; JSON booleans count as well as texts.
  EXPECT_EQ(object->SetOpt("option_fields",
                           "[{\"data\":[{\"proxy_type\":{\"value\":\"None\"}},{\"enable_move\":{\"value\":false}}]}]"),
            0);
  // "None" is stored as written, not emptied, and the pool treats it as no proxy.
  EXPECT_EQ(BareCloud::pool.ProxySettings().type, "None");
  EXPECT_FALSE(object->AllowMove());

  // Bad documents are answered, never thrown.
  EXPECT_EQ(object->SetOpt("option_fields", "not json"), JSON_PARSE_FAILED);
  EXPECT_EQ(object->SetOpt("option_fields", "{\"data\":[]}"), JSON_PARSE_FAILED);
  EXPECT_EQ(object->SetOpt("option_fields", nullptr), JSON_PARSE_FAILED);
  EXPECT_EQ(object->SetOpt("option_fields", "[{\"data\":[{\"enable_move\":{\"value\":\"maybe\"}}]}]"), FAILED);
  EXPECT_EQ(object->SetOpt("option_fields", "[{\"data\":[{\"enable_move\":{\"value\":[1]}}]}]"), FAILED);
}

std::string Fields() { return "{\"f\":1}"; }
IProtocol_V2 *MakeBare(const char *, IProtocolManager *manager) { return new BareCloud(manager); }
// A factory that throws lets the test check that CloudGetProtocol answers false and does not let
// the exception out.
IProtocol_V2 *Throws(const char *, IProtocolManager *) { throw 5; }

TEST(CloudExportsHelper, BuffersFactoryAndProtocolIds) {
  // This set of exports has auth fields but no option-field function, and its factory builds a
  // BareCloud.
  const CloudExports e = {"bare", AUTHTYPE_OAUTH2, Fields, nullptr, MakeBare};
  char buf[32];
  unsigned len = 7;
  // "{\"f\":1}" is 7 characters and needs 8 bytes with its NUL, so a length of 7 fails. Auth
  // fields follow KeepLength.
  EXPECT_EQ(CloudGetAuthFields(e, buf, &len), 3);
  EXPECT_EQ(len, 7u) << "rule A keeps the length";
  len = sizeof buf;
  EXPECT_EQ(CloudGetAuthFields(e, buf, &len), 0);
  EXPECT_EQ(len, 7u);
  EXPECT_STREQ(buf, "{\"f\":1}");
  // Without an option-field function the answer is NOT_SUPPORTED, whatever the buffer.
  EXPECT_EQ(CloudGetOptFields(e, buf, &len), NOT_SUPPORTED);

  const CloudExports withOptions = {"bare", AUTHTYPE_OAUTH2, nullptr, Fields, Throws};
  len = 7;
  // Option fields follow NeedLength, so the same too-small length comes back as 8.
  EXPECT_EQ(CloudGetOptFields(withOptions, buf, &len), 3);
  EXPECT_EQ(len, 8u) << "rule B asks for the text and its NUL";
  // A sentinel pointer shows whether a failed call writes to *out.
  IProtocol_V2 *out = reinterpret_cast<IProtocol_V2 *>(0x1);
  EXPECT_FALSE(CloudGetProtocol(withOptions, "", nullptr, &out));
  EXPECT_EQ(out, reinterpret_cast<IProtocol_V2 *>(0x1)) << "untouched on failure";
  ASSERT_TRUE(CloudGetProtocol(e, nullptr, nullptr, &out));
  out->Release();

  char *stored = nullptr;
  // The returned text is also stored through the out parameter, and it is freed with CloudFreeP,
  // which accepts null.
  char *ids = CloudGetSupportProtocol(e, &stored);
  EXPECT_EQ(ids, stored);
  EXPECT_STREQ(ids, "bare");
  CloudFreeP(ids);
  CloudFreeP(nullptr);
  int queue;
  // Binding an async queue needs a non-null pointer; the int is only an address.
  EXPECT_FALSE(CloudBindAsyncQ(nullptr));
  EXPECT_TRUE(CloudBindAsyncQ(&queue));
  // By default a null logger is refused; exports marked NullLogger::Keep accept it.
  EXPECT_FALSE(CloudBindLogger(e, nullptr));
  const CloudExports keeping = {"bare", AUTHTYPE_OAUTH2, nullptr, nullptr, Throws,
                                CloudExports::NullLogger::Keep};
  EXPECT_TRUE(CloudBindLogger(keeping, nullptr));
}

}  // namespace
