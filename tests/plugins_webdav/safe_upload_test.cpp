// What an upload promises, whatever the server refuses on the way: the name
// holds the old whole file or the new whole file, no folder is removed, no
// file the run did not write is deleted, and a refusal of one name never
// turns the object's later uploads into uploads straight to their names;
// only a server without MOVE does.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "common/aerror.h"
#include "plugins/frame/frame_log.h"
#include "tests/kit/conformance/contract_doubles.h"
#include "tests/kit/conformance/whole_file_check.h"
#include "tests/kit/memory_logger.h"
#include "tests/plugins_webdav/fake_dav_server.h"
#include "tests/plugins_webdav/webdav_test_support.h"

namespace {

using Refusal = FakeDavServer::Refusal;

std::string Pattern(size_t n, int seed) {
  std::string bytes(n, '\0');
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((i * 11 + seed + i / 307) & 0xFF);
  return bytes;
}

bool IsTemporary(const std::string &path) {
  const std::string name = path.substr(path.rfind('/') + 1);
  return name.compare(0, 4, ".qf-") == 0 && name.size() > 5 &&
         name.compare(name.size() - 5, 5, ".part") == 0;
}

std::vector<std::string> ListedNames(IProtocol_V2 *object, const std::string &folder, int *rc) {
  RecordingFileList list;
  *rc = object->GetFileList(folder.c_str(), &list, nullptr);
  std::vector<std::string> names;
  for (const _FS_FILE_V2 &entry : list.Entries()) names.push_back(entry.filename);
  return names;
}

std::vector<FakeRequest> Sent(FakeDavServer &dav, const std::string &method) {
  std::vector<FakeRequest> out;
  for (const FakeRequest &r : dav.Http().Requests())
    if (r.method == method) out.push_back(r);
  return out;
}

bool SentToATemporary(const std::vector<FakeRequest> &requests) {
  for (const FakeRequest &r : requests)
    if (r.method == "PUT" && r.path.find(".qf-") != std::string::npos) return true;
  return false;
}

class SafeUpload : public ::testing::Test {
 protected:
  void SetUp() override { SetFrameLogger(&log); }
  void TearDown() override { SetFrameLogger(nullptr); }
  // An object signed in to `dav`, which then behaves as `mode` says.
  DavObject Connected(FakeDavServer &dav, const FakeDavServer::Mode &mode) {
    DavObject object = NewDavObject();
    EXPECT_EQ(0, object->Connect(nullptr, DavAuth(dav.Url(), "u", "p").c_str()));
    dav.SetMode(mode);
    return object;
  }
  MemoryLogger log;
};

// The upload's steps (and the stale clean-up of a listing) × what a server
// can refuse at each. After every case: the name holds the old or the new
// whole file (the new one when the upload answered 0), the folder beside it
// and the other file are there as they were, nothing the run did not write
// is gone, what the run left is a hidden temporary, and the next upload
// (nothing refused) works and still goes through a temporary, unless the
// server refused MOVE itself.
TEST_F(SafeUpload, EveryRefusalAtEveryStepKeepsTheOldOrNewWholeFileAndEveryFolder) {
  const std::string old = Pattern(70000, 1), fresh = Pattern(90000, 2), later = Pattern(50000, 3);
  const std::string stale = "/box/.qf-0123abcd-0123456789abcdef.part";
  struct Step {
    const char *what;
    Refusal trigger;       // method, about, name, nth
    bool listing = false;  // a listing's stale clean-up, not an upload
    bool moveFailsFirst = false;
  };
  auto at = [](const char *method, Refusal::About about, const std::string &name, int nth) {
    Refusal r;
    r.method = method;
    r.about = about;
    r.name = name;
    r.nth = nth;
    return r;
  };
  const Step steps[] = {
      {"temporary written", at("PUT", Refusal::kTemporary, "", 1)},
      {"its size checked", at("PROPFIND", Refusal::kTemporary, "", 1)},
      {"the name looked at", at("PROPFIND", Refusal::kName, "/box/f.bin", 1)},
      {"moved over the name", at("MOVE", Refusal::kName, "/box/f.bin", 1)},
      {"checked under the name", at("PROPFIND", Refusal::kName, "/box/f.bin", 2)},
      {"temporary removed", at("DELETE", Refusal::kTemporary, "", 1), false, true},
      {"stale clean-up: listing", at("PROPFIND", Refusal::kName, "/box", 1), true},
      {"stale clean-up: read again", at("PROPFIND", Refusal::kTemporary, "", 1), true},
      {"stale clean-up: removed", at("DELETE", Refusal::kTemporary, "", 1), true},
  };
  struct Kind {
    const char *what;
    int status;
    Refusal::Scope scope;
    bool drop, dropAfter;
  };
  const Kind kinds[] = {
      {"this name (400)", 400, Refusal::kSameItem, false, false},
      {"this name (409)", 409, Refusal::kSameItem, false, false},
      {"this file (423)", 423, Refusal::kSameItem, false, false},
      {"this file (412)", 412, Refusal::kSameItem, false, false},
      {"this folder (403)", 403, Refusal::kSameFolder, false, false},
      {"the whole account (507)", 507, Refusal::kEverything, false, false},
      {"the method itself (405)", 405, Refusal::kSameMethod, false, false},
      {"the method itself (501)", 501, Refusal::kSameMethod, false, false},
      {"a cut connection", 0, Refusal::kThisRequest, true, false},
      {"a cut connection after the work", 0, Refusal::kThisRequest, false, true},
  };
  for (const Step &step : steps) {
    for (const Kind &kind : kinds) {
      SCOPED_TRACE(std::string(step.what) + " / " + kind.what);
      FakeDavServer dav;
      dav.PutFolder("/box");
      dav.PutFile("/box/f.bin", old);
      dav.PutFolder("/box/Keep");
      dav.PutFile("/box/Keep/inside.txt", "inside");
      dav.PutFile("/box/other.txt", "other");
      if (step.listing) dav.PutFile(stale, "part of a file", dav.Now() - 600);
      FakeDavServer::Mode mode;
      mode.putInPlace = true;  // a refused or cut PUT leaves what came
      if (step.moveFailsFirst) {
        Refusal conflict = at("MOVE", Refusal::kTemporary, "", 1);
        conflict.status = 409;
        mode.refusals.push_back(conflict);
      }
      Refusal refusal = step.trigger;
      refusal.status = kind.status;
      refusal.scope = kind.scope;
      refusal.drop = kind.drop;
      refusal.dropAfter = kind.dropAfter;
      mode.refusals.push_back(refusal);
      DavObject object = Connected(dav, mode);
      const std::vector<std::string> before = dav.Paths();

      int rc = 0;
      std::string reason;
      if (step.listing)
        ListedNames(object.get(), "/box", &rc);
      else
        rc = UploadLikeTheEngine(object.get(), "/box", "f.bin", "/box/f.bin", fresh, &reason);

      std::optional<std::string> name;
      if (dav.Has("/box/f.bin")) name = dav.Bytes("/box/f.bin");
      if (step.listing)
        EXPECT_TRUE(name == old) << "a listing changed the file under the name";
      else
        EXPECT_TRUE(conformance::NameHoldsAWholeFile(rc, name, old, fresh));
      if (!step.listing && rc != 0) EXPECT_FALSE(reason.empty()) << "a failure without its reason";
      EXPECT_TRUE(dav.IsFolder("/box/Keep"));
      EXPECT_EQ("inside", dav.Bytes("/box/Keep/inside.txt"));
      EXPECT_EQ("other", dav.Bytes("/box/other.txt"));
      const std::vector<std::string> after = dav.Paths();
      for (const std::string &path : before)
        if (path != stale)
          EXPECT_TRUE(std::find(after.begin(), after.end(), path) != after.end()) << path << " is gone";
      for (const std::string &path : after)
        if (std::find(before.begin(), before.end(), path) == before.end())
          EXPECT_TRUE(IsTemporary(path)) << path << " was left";

      // Nothing refused any more: the listing hides what the run left, and
      // the next upload stores its file through a temporary, unless the
      // server showed it has no MOVE.
      mode.refusals.clear();
      dav.SetMode(mode);
      int listed = 0;
      for (const std::string &entry : ListedNames(object.get(), "/box", &listed))
        EXPECT_FALSE(IsTemporary("/" + entry)) << entry << " listed";
      EXPECT_EQ(0, listed);
      dav.Http().ClearRequests();
      ASSERT_EQ(0, UploadLikeTheEngine(object.get(), "/box", "f.bin", "/box/f.bin", later, &reason))
          << reason;
      EXPECT_TRUE(dav.Bytes("/box/f.bin") == later);
      const bool noMove = std::string(refusal.method) == "MOVE" && kind.scope == Refusal::kSameMethod;
      EXPECT_EQ(!noMove, SentToATemporary(dav.Http().Requests()))
          << (noMove ? "a server without MOVE gets the file straight"
                     : "one refusal turned the object's uploads into straight ones");
    }
  }
}

// A folder under the upload's name is never removed for the file: found by
// the look before the MOVE, or by the server when the MOVE would replace
// it (a folder made after the listing, by another client, even between the
// look and the MOVE; a name that differs only in case on a server that
// does not tell them apart). The upload fails with the reason, and its
// temporary goes.
TEST_F(SafeUpload, AFolderUnderTheNameFailsTheUploadAndStays) {
  using Appearance = FakeDavServer::Appearance;
  struct Case {
    const char *what;
    std::string name;    // uploaded as /box/<name>
    std::string listed;  // the id a listing gave the upload ("" none)
    bool caseInsensitive;
    std::vector<Appearance> appearances;
    bool oldFile;        // "/box/Keep" starts as a file, not as the folder
  } cases[] = {
      {"the folder there, the listing saw it", "Keep", "/box/Keep", false, {}, false},
      {"the folder there, the listing did not", "Keep", "", false, {}, false},
      {"another case on a server blind to case", "keep", "", true, {}, false},
      {"another case, a file of that case listed", "keep", "/box/keep", true, {}, false},
      {"made while the body was sent", "Keep", "", false, {{"PUT", "", "/box/Keep"}}, true},
      {"made in place of the file after the look", "Keep", "/box/Keep", false,
       {{"PROPFIND", "/box/Keep", "/box/Keep"}}, true},
      {"made after the look found nothing", "Keep", "/box/Keep", false,
       {{"PROPFIND", "/box/Keep", "/box/Keep"}}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    FakeDavServer dav;
    dav.PutFolder("/box");
    if (c.oldFile) {
      dav.PutFile("/box/Keep", "old");
    } else if (c.appearances.empty()) {
      dav.PutFolder("/box/Keep");
      dav.PutFile("/box/Keep/inside.txt", "inside");
    }
    FakeDavServer::Mode mode;
    mode.caseInsensitive = c.caseInsensitive;
    mode.appearances = c.appearances;
    DavObject object = Connected(dav, mode);
    std::string reason;
    EXPECT_EQ(9, UploadLikeTheEngine(object.get(), "/box", c.name, c.listed, "new bytes", &reason));
    EXPECT_NE(std::string::npos, reason.find("a folder holds the name")) << reason;
    EXPECT_TRUE(dav.IsFolder("/box/Keep"));
    EXPECT_EQ("inside", dav.Bytes("/box/Keep/inside.txt"));
    EXPECT_EQ((std::vector<std::string>{"/box", "/box/Keep", "/box/Keep/inside.txt"}), dav.Paths())
        << "nothing else there: the temporary went";
  }
}

// A server that tests every condition against the MOVE's source (lighttpd)
// refuses a condition on the destination that holds: the file is replaced
// all the same, and later replacements send none (logged once).
TEST_F(SafeUpload, AServerThatCannotTestTheDestinationStillGetsFilesReplaced) {
  FakeDavServer dav;
  dav.PutFile("/a.txt", "old a");
  dav.PutFile("/b.txt", "old b");
  FakeDavServer::Mode mode;
  mode.ifAgainstSource = true;
  DavObject object = Connected(dav, mode);
  std::string reason;
  ASSERT_EQ(0, UploadLikeTheEngine(object.get(), "", "a.txt", "/a.txt", "new a", &reason)) << reason;
  ASSERT_EQ(0, UploadLikeTheEngine(object.get(), "", "b.txt", "/b.txt", "new b", &reason)) << reason;
  EXPECT_EQ("new a", dav.Bytes("/a.txt"));
  EXPECT_EQ("new b", dav.Bytes("/b.txt"));
  std::vector<std::string> moves;
  for (const FakeRequest &r : Sent(dav, "MOVE"))
    moves.push_back(r.Header("Overwrite") + " " + (r.HasHeader("If") ? "if" : "-"));
  EXPECT_EQ((std::vector<std::string>{"T if", "T -", "T -"}), moves);
  EXPECT_EQ(1u, log.Count("files are replaced without one"));
}

// The requests of one upload: a new file costs no more than before (PUT,
// size check, MOVE that replaces nothing, check under the name); a file a
// listing showed is looked at first and replaced only while it is the file
// seen.
TEST_F(SafeUpload, ANewFileIsMovedWithoutOverwriteAndAListedOneOnlyWhileUnchanged) {
  FakeDavServer dav;
  dav.PutFile("/old.txt", "old");
  DavObject object = NewDavObject();
  ASSERT_EQ(0, object->Connect(nullptr, DavAuth(dav.Url(), "u", "p").c_str()));
  for (bool listed : {false, true}) {
    SCOPED_TRACE(listed ? "replacing" : "new");
    dav.Http().ClearRequests();
    const std::string name = listed ? "old.txt" : "new.txt";
    std::string reason;
    ASSERT_EQ(0, UploadLikeTheEngine(object.get(), "", name, listed ? "/old.txt" : "", "bytes",
                                     &reason))
        << reason;
    std::vector<std::string> sent;
    for (const FakeRequest &r : dav.Http().Requests()) {
      std::string text = r.method + " " + (IsTemporary(r.path) ? "temporary" : r.path);
      if (r.method == "MOVE") text += " Overwrite " + r.Header("Overwrite") + " If " + r.Header("If");
      sent.push_back(text);
    }
    const std::string destination = dav.Url() + "/" + name;
    if (listed)
      EXPECT_EQ((std::vector<std::string>{"PUT temporary", "PROPFIND temporary", "PROPFIND /dav/old.txt",
                                          "MOVE temporary Overwrite T If <" + destination + "> ([\"v1\"])",
                                          "PROPFIND /dav/old.txt"}),
                sent);
    else
      EXPECT_EQ((std::vector<std::string>{"PUT temporary", "PROPFIND temporary",
                                          "MOVE temporary Overwrite F If ", "PROPFIND /dav/new.txt"}),
                sent);
  }
}

// An entity tag is the server's text: one that could not stand in a header
// as it is (a line break, an unquoted text) is not sent as a condition.
TEST_F(SafeUpload, AnEntityTagThatCannotBeAHeaderIsNeverSent) {
  for (const char *etagXml : {"&quot;a&quot;&#13;&#10;X-Evil: 1", "unquoted", "&quot;a b&quot;"}) {
    SCOPED_TRACE(etagXml);
    FakeDavServer dav;
    dav.PutFile("/a.txt", "old a");
    FakeDavServer::Mode mode;
    mode.etagXml = etagXml;
    DavObject object = Connected(dav, mode);
    std::string reason;
    ASSERT_EQ(0, UploadLikeTheEngine(object.get(), "", "a.txt", "/a.txt", "new a", &reason)) << reason;
    EXPECT_EQ("new a", dav.Bytes("/a.txt"));
    const std::vector<FakeRequest> moves = Sent(dav, "MOVE");
    ASSERT_EQ(1u, moves.size());
    EXPECT_EQ("T", moves[0].Header("Overwrite"));
    EXPECT_FALSE(moves[0].HasHeader("If"));
    EXPECT_FALSE(moves[0].HasHeader("X-Evil"));
  }
}

// A server that refuses MOVE itself (405 or 501, nginx without it): the
// first upload is started again and stored straight, as are the later
// ones, with one log line for the object.
TEST_F(SafeUpload, AServerWithoutMoveGetsFilesStraightToTheirNames) {
  for (int status : {405, 501}) {
    SCOPED_TRACE(status);
    log.Clear();
    FakeDavServer dav;
    dav.PutFile("/a.txt", "old a");
    dav.PutFolder("/Keep");
    FakeDavServer::Mode mode;
    Refusal noMove;
    noMove.method = "MOVE";
    noMove.status = status;
    noMove.scope = Refusal::kSameMethod;
    mode.refusals = {noMove};
    DavObject object = Connected(dav, mode);
    BufferSource source("new a");
    _FS_FILE_V2 record;
    record.id = "/a.txt";
    record.attr = FS_ATTR_FILE;
    record.filename = "a.txt";
    record.size = 5;
    char *extra = nullptr;
    EXPECT_EQ(13, object->Upload("", MakeHandle(FS_STATE_UPLOAD), &source, &record, 1, &extra));
    object->FreeMem(extra);
    EXPECT_EQ("old a", dav.Bytes("/a.txt"));
    EXPECT_EQ((std::vector<std::string>{"/Keep", "/a.txt"}), dav.Paths()) << "the temporary went";
    std::string reason;
    ASSERT_EQ(0, UploadLikeTheEngine(object.get(), "", "a.txt", "/a.txt", "new a", &reason)) << reason;
    ASSERT_EQ(0, UploadLikeTheEngine(object.get(), "", "b.txt", "", "new b", &reason)) << reason;
    EXPECT_EQ(9, UploadLikeTheEngine(object.get(), "", "Keep", "", "no", &reason));
    EXPECT_NE(std::string::npos, reason.find("a folder holds the name")) << reason;
    EXPECT_EQ("new a", dav.Bytes("/a.txt"));
    EXPECT_EQ("new b", dav.Bytes("/b.txt"));
    EXPECT_TRUE(dav.IsFolder("/Keep"));
    EXPECT_EQ(1u, Sent(dav, "MOVE").size()) << "one MOVE for the object";
    EXPECT_EQ(1u, log.Count("the server refuses MOVE"));
  }
}

// A 405 whose "Allow" lists MOVE refuses that request, not the method: the
// upload fails and the next one still goes through a temporary.
TEST_F(SafeUpload, A405ThatAllowsMoveIsNoServerWithoutMove) {
  FakeDavServer dav;
  dav.PutFile("/a.txt", "old a");
  FakeDavServer::Mode mode;
  Refusal once;
  once.method = "MOVE";
  once.status = 405;
  once.allow = "OPTIONS, GET, PUT, DELETE, PROPFIND, MOVE";
  mode.refusals = {once};
  DavObject object = Connected(dav, mode);
  std::string reason;
  EXPECT_EQ(9, UploadLikeTheEngine(object.get(), "", "a.txt", "/a.txt", "new a", &reason));
  EXPECT_EQ("old a", dav.Bytes("/a.txt"));
  dav.Http().ClearRequests();
  ASSERT_EQ(0, UploadLikeTheEngine(object.get(), "", "a.txt", "/a.txt", "new a", &reason)) << reason;
  EXPECT_TRUE(SentToATemporary(dav.Http().Requests()));
  EXPECT_FALSE(log.Contains("the server refuses MOVE"));
}

}  // namespace
