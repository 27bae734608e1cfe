// Cases on the protocol object outside transfers: identity, options, missing
// items, extra texts and the root folder.
#include <gtest/gtest.h>

#include <cctype>

#include "contract/host_services.h"
#include "tests/kit/conformance/conformance_cases.h"
#include "tests/kit/conformance/conformance_support.h"

namespace conformance {
namespace {

// Asks GetCredential for the state to keep; the plug-in stores its "pid".
void AskCredential(IProtocol_V2 *object) {
  // The buffer only has to hold the credential text; the call matters for what it stores on the
  // manager, so its result is ignored.
  std::string buf(65536, '\0');
  int len = static_cast<int>(buf.size());
  object->GetCredential(&buf[0], &len);
}

// True only when the last "pid" set on the manager carries value in both of the two texts LastSet
// gives back.
bool PidTookEffect(IProtocol_V2 *object, RecordingManager &manager, const std::string &value) {
  AskCredential(object);
  std::string pid, stored;
  return manager.LastSet("pid", &pid, &stored) && pid == value && stored == value;
}

// A configured check replaces the default, for plug-ins whose known option does not show through
// the stored "pid".
bool KnownOptionTookEffect(const ConformanceOptions &o, IProtocol_V2 *object,
                           RecordingManager &manager, const std::string &value) {
  if (o.knownOptionTookEffect) return o.knownOptionTookEffect(object, manager, value);
  return PidTookEffect(object, manager, value);
}

std::string Upper(std::string s) {
  // toupper gets the character as unsigned char, since a negative char value is undefined for it.
  for (auto &c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}

// Ignores every change callback, so GetChanges can run with nothing to receive its changes.
class NullChanges final : public IFileChanges {
 public:
  void OnFileChanged(const char *, _FS_FILE_V2 *) override {}
  void OnFileRemoved(const char *, const char *) override {}
  void OnFileChanged2(const char *, _FS_FILE_V2 *) override {}
  void OnFolderChanged(const char *) override {}
};

}  // namespace

void CheckIdentity(const ConformanceOptions &o) {
  PluginExports e;
  ASSERT_TRUE(Load(o, &e));
  RecordingManager manager;
  IProtocol_V2 *raw = nullptr;
  ASSERT_TRUE(e.GetProtocol("", &manager, &raw));
  ASSERT_NE(nullptr, raw);
  ProtocolPtr object(raw);

  const auto calls = manager.NameCalls();
  // A {uuid} text is 36 characters plus two braces and the zero, 39 bytes, so a shorter buffer
  // fails.
  ASSERT_EQ(1u, calls.size()) << "SetName once while GetProtocol builds the object";
  EXPECT_EQ(o.identity, calls[0].identity);
  EXPECT_TRUE(calls[0].hadBuffer);
  EXPECT_GE(calls[0].length, 39) << "the buffer must hold a {uuid} text";

  // The object keeps the id the manager gave as its instance id.
  const auto ids = manager.IssuedIds();
  ASSERT_EQ(1u, ids.size());
  // The configured options are set and Connect must succeed before the credential is asked for.
  for (const auto &kv : o.setOpts)
    object->SetOpt(kv.first.c_str(), kv.second.c_str());
  ASSERT_EQ(0, object->Connect(o.auth, o.authJson.c_str()));
  AskCredential(object.get());
  std::string pid, stored;
  EXPECT_TRUE(manager.LastSet("pid", &pid, &stored)) << "GetCredential stores the instance id";
  EXPECT_EQ(ids[0], pid);
  EXPECT_EQ(ids[0], stored);

  const char *name = nullptr;
  EXPECT_EQ(0, object->GetProtocolName(&name));
  ASSERT_NE(nullptr, name);
  char *support = e.GetSupportProtocol(nullptr);
  ASSERT_NE(nullptr, support);
  // Wrapping the list in ';' lets ";name;" match the first and last ids as well and never part of
  // a longer one: "a;b" becomes ";a;b;".
  const std::string list = std::string(";") + support + ";";
  e.FreeP(support);
  EXPECT_NE(std::string::npos, list.find(std::string(";") + name + ";"))
      << name << " is not among " << list;

  // Two objects are independent: each gets its own id.
  RecordingManager second;
  ProtocolPtr other = NewObject(e, o, second);
  ASSERT_TRUE(other);
  ASSERT_EQ(1u, second.IssuedIds().size());

  // No manager at all: an object (or a clean refusal), never a crash.
  IProtocol_V2 *bare = nullptr;
  // A refusal and an object both pass; an object that was made is released.
  if (e.GetProtocol("", nullptr, &bare) && bare) bare->Release();
}

void CheckOptions(const ConformanceOptions &o) {
  Session s(o, false);
  ASSERT_TRUE(s.object);
  IProtocol_V2 *object = s.get();

  // Unknown keys are accepted and ignored.
  EXPECT_EQ(0, object->SetOpt("qfconf-unknown-key", "value"));
  EXPECT_EQ(0, object->SetOpt("QFCONF_UNKNOWN", ""));
  if (o.knownOptionKey.empty()) {
    EXPECT_EQ(0, object->Connect(o.auth, o.authJson.c_str()));
    return;
  }

  // If changing the key's case in OtherCapitals left it as it was, full capitals are tried; a key
  // with no letters fails the test.
  std::string mixed = OtherCapitals(o.knownOptionKey);
  if (mixed == o.knownOptionKey) mixed = Upper(mixed);
  ASSERT_NE(mixed, o.knownOptionKey) << "the known key has no letters to change";
  // Without a configured value each run uses a fresh "{...}" text, so a value stored by an earlier
  // run cannot pass.
  const std::string value =
      o.knownOptionValue.empty() ? "{" + UniqueName("opt") + "}" : o.knownOptionValue;
  EXPECT_EQ(0, object->SetOpt(mixed.c_str(), value.c_str()));
  ASSERT_EQ(0, object->Connect(o.auth, o.authJson.c_str()));
  EXPECT_TRUE(KnownOptionTookEffect(o, object, s.manager, value))
      << mixed << " must act like " << o.knownOptionKey;

  // Keys that merely contain the known one change nothing.
  const std::string longer = o.knownOptionKey + "_qfconf";
  const std::string prefix = "qfconf_" + o.knownOptionKey;
  EXPECT_EQ(0, object->SetOpt(longer.c_str(), "{other}"));
  EXPECT_EQ(0, object->SetOpt(prefix.c_str(), "{other}"));
  // The known option must still hold the value set before the longer keys.
  EXPECT_TRUE(KnownOptionTookEffect(o, object, s.manager, value))
      << "an unknown key changed " << o.knownOptionKey;

  // All capitals on a fresh object.
  Session upper(o, false);
  ASSERT_TRUE(upper.object);
  const std::string value2 =
      o.knownOptionValue.empty() ? "{" + UniqueName("opt") + "}" : o.knownOptionValue;
  EXPECT_EQ(0, upper.object->SetOpt(Upper(o.knownOptionKey).c_str(), value2.c_str()));
  ASSERT_EQ(0, upper.object->Connect(o.auth, o.authJson.c_str()));
  EXPECT_TRUE(KnownOptionTookEffect(o, upper.get(), upper.manager, value2));
}

void CheckMissingItems(const ConformanceOptions &o) {
  Session s(o);
  ASSERT_TRUE(s.object);
  IProtocol_V2 *object = s.get();

  // Besides MissingId, a unique name inside the writable folder is tried, with '/' added when the
  // folder lacks one.
  std::vector<std::string> missing = {MissingId(o)};
  if (!o.writableFolder.empty()) {
    std::string child = o.writableFolder;
    if (child.back() != '/') child += '/';
    missing.push_back(child + UniqueName("absent"));
  }
  for (const auto &id : missing) {
    SCOPED_TRACE(id);
    _FS_FILE_V2 info;
    Extra extra(object);
    // Info, listing and reading must each fail, and the failed listing and read must leave list
    // and bytes empty.
    EXPECT_NE(0, object->GetFileInfo(id.c_str(), &info, &extra));
    RecordingFileList list;
    Extra extra2(object);
    EXPECT_NE(0, object->GetFileList(id.c_str(), &list, &extra2));
    EXPECT_EQ(0u, list.Count()) << "a failed listing added entries";
    std::string bytes;
    EXPECT_NE(0, ReadBytes(object, id, 0, 1, &bytes));
    EXPECT_TRUE(bytes.empty());
  }
}

void CheckExtras(const ConformanceOptions &o) {
  Session s(o);
  ASSERT_TRUE(s.object);
  IProtocol_V2 *obj = s.get();
  // Every Extra below adds to this one count, which is reported and, with expectExtras, must end
  // above zero.
  std::atomic<int> extras{0};

  // The writable folder is listed when given, else the root; with neither, the listing is skipped.
  const std::string listed = !o.writableFolder.empty() ? o.writableFolder : o.rootId;
  if (!listed.empty()) {
    RecordingFileList list;
    Extra x1(obj, &extras);
    obj->GetFileList(listed.c_str(), &list, &x1);
    _FS_FILE_V2 info;
    Extra x2(obj, &extras);
    obj->GetFileInfo(listed.c_str(), &info, &x2);
  }
  {
    _FS_FILE_V2 info;
    Extra x(obj, &extras);
    obj->GetFileInfo(MissingId(o).c_str(), &info, &x);
  }
  {
    NullChanges changes;
    Extra x(obj, &extras);
    obj->GetChanges(&changes, &x);
  }
  if (!o.writableFolder.empty()) {
    Scratch scratch(obj, o, "extras");
    ASSERT_TRUE(scratch.ok());
    _FS_FILE_V2 folder;
    folder.filename = "sub";
    {
      Extra x(obj, &extras);
      EXPECT_EQ(0, obj->CreateDirectoryW(scratch.id().c_str(), &folder, &x));
    }
    _FS_FILE_V2 file;
    const std::string bytes = PatternBytes(1000, 7);
    EXPECT_EQ(0, UploadBytes(obj, scratch.id(), "x.bin", bytes, &file, nullptr, &extras));
    std::string back;
    EXPECT_EQ(0, ReadBytes(obj, file.id, 0, bytes.size(), &back, nullptr, &extras));
    _FS_FILE_V2 timed;
    {
      Extra x(obj, &extras);
      obj->SetFileTime(file.id.c_str(), "2020-01-02T03:04:05.000Z", "2020-01-02T03:04:05.000Z",
                       "2020-01-02T03:04:05.000Z", &timed, &x);
    }
    {
      Extra x(obj, &extras);
      obj->Delete(file.id.c_str(), &x);
    }
    {
      Extra x(obj, &extras);
      obj->DeleteDirectory(folder.id.c_str(), &x);
    }
  }
  // FreeMem must accept a null pointer.
  obj->FreeMem(nullptr);
  ::testing::Test::RecordProperty("extras", extras.load());
  if (o.expectExtras) {
    EXPECT_GT(extras.load(), 0) << "the plug-in was to hand out extra texts";
  }
}

void CheckRoot(const ConformanceOptions &o) {
  if (o.rootId.empty()) GTEST_SKIP() << "no root id given";
  Session s(o);
  ASSERT_TRUE(s.object);
  IProtocol_V2 *object = s.get();
  _FS_FILE_V2 info;
  info.attr = FS_ATTR_FOLDER;  // as the host asks about a folder
  Extra x1(object);
  // The root must answer GetFileInfo, be a folder and list without error.
  ASSERT_EQ(0, object->GetFileInfo(o.rootId.c_str(), &info, &x1));
  EXPECT_TRUE(info.IsFolder()) << "the root is a folder";
  RecordingFileList list;
  Extra x2(object);
  EXPECT_EQ(0, object->GetFileList(o.rootId.c_str(), &list, &x2));
  ExpectSaneEntries(list);
}

void CheckRefusedSignIn(const ConformanceOptions &o) {
  PluginExports e;
  if (!Load(o, &e)) return;
  if (!o.refuseTokens) GTEST_SKIP() << "no way given to make the service refuse tokens";
  RecordingManager manager;
  ProtocolPtr object = NewObject(e, o, manager, false);
  ASSERT_NE(nullptr, object);
  // Its destructor turns refusal off at the end of the scope, even when an ASSERT returns early,
  // so later cases meet a service that accepts tokens.
  struct Accept {
    const ConformanceOptions &o;
    ~Accept() { o.refuseTokens(false); }
  } accept{o};
  o.refuseTokens(true);
  EXPECT_NE(0, object->Connect(o.auth, o.authJson.c_str()));
  const auto ids = manager.IssuedIds();
  ASSERT_FALSE(ids.empty());
  bool found = false;
  // The reason is read under kLastErrorKey for the id issued last, that is, this object's id.
  const std::string reason = manager.Value(ids.back(), kLastErrorKey, &found);
  ASSERT_TRUE(found) << "Connect reports why it failed";
  // find returning 0 means the reason begins with this text.
  EXPECT_EQ(0u, reason.find("the service refused the sign-in (401")) << reason;
}

}  // namespace conformance
