// Every step of an FTP upload that replaces a file (temporary written, size
// checked, old file moved aside, new one renamed in, old one put back,
// checked under the name, clean-up) against every refusal a server can give
// there (this name, this file, this folder, the whole account, the command
// itself, a cut connection), on the fake FTP server, which does not rename
// over a file, so every step is taken. After each case the name holds the
// old whole file or the new whole file (or, when the server refused even
// putting the old one back, the old one stands aside and survives the next
// run's listing), no folder is gone, no file the run did not write is gone,
// and nothing the refusal showed makes a later upload into another folder
// go straight to its name: cut mid-body, it leaves the old file whole.
#include <fnmatch.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <utility>

#include "plugins/frame/frame_log.h"
#include "plugins/ftp/temporary_names.h"
#include "tests/kit/conformance/conformance_support.h"
#include "tests/kit/conformance/contract_doubles.h"
#include "tests/kit/conformance/whole_file_check.h"
#include "tests/kit/fakeftp/fake_ftp_server.h"
#include "tests/kit/memory_logger.h"
#include "tests/plugins_ftp/ftp_test_support.h"

namespace {

using conformance::UploadBytes;

// One refusal: the server's answer (empty: the connection is cut) to the
// commands `verb` whose path matches `path` (a shell pattern; the paths as
// sent, relative to the account's folder), after `skip` of them were served.
struct Refusal {
  const char *verb;
  const char *path;
  const char *reply;
  int skip = 0;
  int count = -1;
  bool afterDoing = false;  // cut once the command was carried out
};

struct StepCase {
  const char *step;
  const char *refusal;
  std::vector<Refusal> refusals;
  int result;                // of the upload (after the restart it may ask for)
  bool newFile = false;      // nothing stands under the name before
  int64_t cutBodyAt = -1;    // the server cuts the upload's body after so many bytes
};

const char kName[] = "a.txt";
const char kOld[] = "the old whole file";

// Aside and temporary names of this run in folder f.
const char kTemporaries[] = "f/.qf-*.part";
const char kAsides[] = "f/.qf-*.aside";
const char kDenied[] = "550 Permission denied";
const char kNoSuchCommand[] = "502 Command not implemented";

class UploadSteps : public ::testing::TestWithParam<StepCase> {
 protected:
  void SetUp() override {
    SetFrameLogger(&log);
    setenv("QF_FTP_WAIT_SCALE", "0", 1);  // no pause before asking again
  }
  void TearDown() override {
    SetFrameLogger(nullptr);
    unsetenv("QF_FTP_WAIT_SCALE");
  }

  ProtocolHolder Connect(FakeFtpServer &server) {
    ProtocolHolder o = NewFtpObject(false);
    EXPECT_EQ(0, o->Connect(nullptr, FtpAuth(server.Url(), "tester", "secret").c_str()));
    return o;
  }

  MemoryLogger log;
};

// Files of ours: upload temporaries and old files kept aside.
bool Ours(const std::string &name) {
  uint32_t hash = 0;
  bool hasHash = false;
  uint64_t longHash = 0;
  return ftp::IsTemporaryName(name, &hash, &hasHash) || ftp::IsAsideName(name, &longHash);
}

// Every file and folder ("/" at the end) below `folder` but ours, with the
// files' bytes.
std::map<std::string, std::string> UserFiles(const FakeFtpServer &server,
                                             const std::string &folder = "/") {
  std::map<std::string, std::string> files;
  for (const std::string &name : server.Names(folder)) {
    const std::string path = (folder == "/" ? "" : folder) + "/" + name;
    if (server.HasFile(path)) {
      if (!Ours(name)) files[path] = server.FileBytes(path);
    } else {
      files[path + "/"] = "";  // a folder
      for (auto &inner : UserFiles(server, path)) files.insert(inner);
    }
  }
  return files;
}

std::vector<std::string> Asides(const FakeFtpServer &server) {
  std::vector<std::string> found;
  uint64_t hash = 0;
  for (const std::string &name : server.Names("/f"))
    if (ftp::IsAsideName(name, &hash)) found.push_back(name);
  return found;
}

TEST_P(UploadSteps, TheNameHoldsAWholeFileAndNothingElseIsLost) {
  const StepCase &c = GetParam();
  FakeFtpServer::Options options;
  options.renameOverFiles = false;
  FakeFtpServer server(options);
  server.PutFolder("/f");
  if (!c.newFile) server.PutFile("/f/a.txt", kOld, 1577836800);  // 2020, long before any run
  server.PutFile("/f/user.txt", "the user's own");
  server.PutFile("/f/.qf-0123456789abcdef.part", "a user's file that looks like ours");
  server.PutFolder("/f/sub");
  server.PutFile("/f/sub/inner.txt", "inner");
  server.PutFolder("/plain");
  server.PutFile("/plain/b.bin", "the old b", 1577836800);
  std::map<std::string, std::string> before = UserFiles(server);
  before.erase("/f/a.txt");
  ProtocolHolder run = Connect(server);

  for (const Refusal &r : c.refusals) {
    const std::string verb = std::string(r.verb) + " ", path = r.path;
    server.AddFault({[verb, path](const std::string &line) {
                       return line.compare(0, verb.size(), verb) == 0 &&
                              fnmatch(path.c_str(), line.c_str() + verb.size(), 0) == 0;
                     },
                     r.reply, r.afterDoing, r.skip, r.count});
  }
  if (c.cutBodyAt >= 0) server.DropTransferAfter(c.cutBodyAt);
  const std::string newBytes = PatternBytes(300000, 7);
  _FS_FILE_V2 record;
  std::string reason;
  int rc = UploadBytes(run.get(), "/f", kName, newBytes, &record, nullptr, nullptr, false, &reason);
  if (rc == 13)  // the engine starts the file again at once
    rc = UploadBytes(run.get(), "/f", kName, newBytes, &record, nullptr, nullptr, false, &reason);
  EXPECT_EQ(c.result, rc) << reason;
  if (rc != 0) EXPECT_NE("", reason) << "a failure says why";
  server.ClearFaults();

  // The name holds a whole file, or (both renames refused) the old one
  // stands aside.
  const std::vector<std::string> asides = Asides(server);
  if (server.HasFile("/f/a.txt") || c.newFile) {
    std::optional<std::string> now, old;
    if (server.HasFile("/f/a.txt")) now = server.FileBytes("/f/a.txt");
    if (!c.newFile) old = kOld;
    EXPECT_TRUE(conformance::NameHoldsAWholeFile(rc, now, old, newBytes));
  } else {
    EXPECT_NE(0, rc) << "answered 0 with no file under the name";
    ASSERT_EQ(1u, asides.size()) << "the old file is gone";
    EXPECT_EQ(kOld, server.FileBytes("/f/" + asides[0]));
  }
  std::map<std::string, std::string> after = UserFiles(server);
  after.erase("/f/a.txt");
  EXPECT_EQ(before, after) << "a folder or a file the run did not write is gone or changed";

  // After whatever this refusal showed, an upload into an ordinary folder
  // still goes through a temporary: cut, it leaves the old file whole.
  server.DropTransferAfter(70000);
  EXPECT_NE(0, UploadBytes(run.get(), "/plain", "b.bin", PatternBytes(300000, 8), &record));
  EXPECT_EQ("the old b", server.FileBytes("/plain/b.bin"));

  // The next run's listing of the folder: ours are left out, and an old
  // file kept aside stays while its name holds no file.
  ProtocolHolder nextRun = Connect(server);
  RecordingFileList listed;
  ASSERT_EQ(0, nextRun->GetFileList("/f", &listed, nullptr));
  for (const auto &entry : listed.Entries())
    EXPECT_TRUE(entry.filename == kName || before.count("/f/" + entry.filename) ||
                before.count("/f/" + entry.filename + "/"))
        << entry.filename;
  if (!server.HasFile("/f/a.txt") && !c.newFile)
    EXPECT_EQ(asides, Asides(server)) << "the old file kept aside was removed";
  EXPECT_EQ(before, [&] {
    auto files = UserFiles(server);
    files.erase("/f/a.txt");
    return files;
  }());
}

INSTANTIATE_TEST_SUITE_P(
    FakeFtp, UploadSteps,
    ::testing::Values(
        // The temporary is stored.
        StepCase{"TemporaryWritten", "ThisName", {{"STOR", kTemporaries, "553 Not allowed"}}, 9},
        StepCase{"TemporaryWritten", "ThisFolder", {{"STOR", "f/*", kDenied}}, 9},
        StepCase{"TemporaryWritten", "Account", {{"STOR", "*", kDenied}}, 9},
        StepCase{"TemporaryWritten", "Method", {{"STOR", "*", kNoSuchCommand}}, 9},
        StepCase{"TemporaryWritten", "Cut", {}, 9, false, 70000},
        // Its size is checked (a refused SIZE is answered by the listing).
        StepCase{"SizeChecked", "ThisName", {{"SIZE", kTemporaries, "550 Not allowed"}}, 0},
        StepCase{"SizeChecked", "Method", {{"SIZE", "*", kNoSuchCommand}}, 0},
        StepCase{"SizeChecked", "Cut", {{"SIZE", kTemporaries, ""}}, 1},
        // The old file is moved aside (the first rename, over it, is refused
        // by this server).
        StepCase{"MovedAside", "ThisFile", {{"RNFR", "f/a.txt", kDenied}}, 22},
        StepCase{"MovedAside", "ThisFolder", {{"RNTO", "f/*", kDenied}}, 0},
        StepCase{"MovedAside", "Account", {{"RNFR", "*", kDenied}}, 0},
        StepCase{"MovedAside", "Method", {{"RNFR", "*", kNoSuchCommand}}, 0},
        StepCase{"MovedAside", "Cut", {{"RNTO", kAsides, ""}}, 9},
        StepCase{"MovedAside", "CutAfterDoing", {{"RNTO", kAsides, "", 0, 1, true}}, 9},
        // The new file is renamed in.
        StepCase{"RenamedIn", "ThisName", {{"RNTO", "f/a.txt", "553 Not allowed", 1}}, 9},
        StepCase{"RenamedIn", "ThisNameOfANewFile", {{"RNTO", "f/a.txt", "553 Not allowed"}}, 22,
                 true},
        StepCase{"RenamedIn", "ThisFolder", {{"RNTO", "f/*", kDenied, 2}}, 9},
        StepCase{"RenamedIn", "Account", {{"RNTO", "*", kDenied, 2}}, 9},
        StepCase{"RenamedIn", "Method", {{"RNTO", "*", kNoSuchCommand, 2}}, 9},
        StepCase{"RenamedIn", "Cut", {{"RNTO", "f/a.txt", "", 1, 1}}, 9},
        StepCase{"RenamedIn", "CutAfterDoing", {{"RNTO", "f/a.txt", "", 1, 1, true}}, 9},
        // The old file is put back after the new one's rename was refused.
        StepCase{"PutBack", "ThisFile",
                 {{"RNTO", "f/a.txt", kDenied, 1, 1}, {"RNFR", kAsides, kDenied}}, 9},
        StepCase{"PutBack", "Cut", {{"RNTO", "f/a.txt", kDenied, 1, 1}, {"RNFR", kAsides, ""}}, 9},
        // The new file is checked under its name (the first SIZE of it looks
        // the old file up); a check cut off is no answer and is asked again.
        StepCase{"CheckedUnderTheName", "ThisName", {{"SIZE", "f/a.txt", "550 Not allowed", 1}}, 0},
        StepCase{"CheckedUnderTheName", "Cut", {{"SIZE", "f/a.txt", "", 1, 1}}, 0},
        StepCase{"CheckedUnderTheName", "CutEveryTime", {{"SIZE", "f/a.txt", "", 1, -1}}, 1},
        // Another client's file took the name right after the rename: it is
        // not ours to remove.
        StepCase{"CheckedUnderTheName", "AnotherFile", {{"SIZE", "f/a.txt", "213 5", 1, 1}}, 9},
        // The old file is removed once the new one is in place.
        StepCase{"CleanUp", "ThisFile", {{"DELE", kAsides, kDenied}}, 0},
        StepCase{"CleanUp", "Cut", {{"DELE", kAsides, ""}}, 0}),
    [](const auto &info) {
      return std::string(info.param.step) + "_" + info.param.refusal;
    });

}  // namespace

namespace {

// A source that, when its bytes are first asked for, runs `onFirstRead`
// (another client at work while the upload is under way).
class SourceWithVisitor final : public ICacheIO {
 public:
  SourceWithVisitor(std::string bytes, std::function<void()> onFirstRead)
      : inner_(std::move(bytes)), onFirstRead_(std::move(onFirstRead)) {}
  int Read(_CACHE_READ *request) override {
    if (onFirstRead_) std::exchange(onFirstRead_, nullptr)();
    return inner_.Read(request);
  }
  int Write(_CACHE_READ *) override { return 6; }

 private:
  BufferSource inner_;
  std::function<void()> onFirstRead_;
};

// In a folder that refuses the renames of ours, files go straight to their
// names, and the first write onto a name that holds a file is looked at
// before and after, to learn whether the server stored it under a name of
// its own. A user's file that appears meanwhile, named and sized as such a
// copy would be, is not ours where the name itself took the write.
TEST_F(UploadSteps, AUsersFileNamedAsAStoredCopyStaysWhereTheNameTookTheWrite) {
  FakeFtpServer::Options options;
  options.renameOverFiles = false;
  FakeFtpServer server(options);
  server.PutFolder("/f");
  server.PutFile("/f/a.txt", kOld, 1577836800);
  // A temporary of ours stays there from an earlier run, noted as in a
  // folder that refuses renames and removals of ours.
  const char kKept[] = "/f/.qf-e3bf6dfa-6106eab0a9c8fc23.part";
  server.PutFile(kKept, "an earlier cut upload");
  ProtocolHolder run = Connect(server);
  server.AddFault({[](const std::string &line) {
                     return line.compare(0, 5, "DELE ") == 0 && fnmatch(kTemporaries, line.c_str() + 5, 0) == 0;
                   },
                   kDenied});
  const std::string note = "[\"kept-no-rename% " + std::to_string(time(nullptr)) + " 21 " + kKept + "\"]";
  ASSERT_EQ(0, run->SetOpt(kLeftoverNotesOption, note.c_str()));

  const std::string bytes = PatternBytes(5000, 4);
  const std::string users = PatternBytes(5000, 9);
  SourceWithVisitor source(bytes, [&] { server.PutFile("/f/a.txt.1", users); });
  _FS_FILE_V2 record;
  record.attr = FS_ATTR_FILE;
  record.size = static_cast<int64_t>(bytes.size());
  record.filename = kName;
  const int rc = run->Upload("/f", MakeHandle(FS_STATE_UPLOAD), &source, &record, 1, nullptr);
  EXPECT_EQ(0, rc) << log.Text();
  EXPECT_TRUE(bytes == server.FileBytes("/f/a.txt")) << "the name does not hold the write";
  ASSERT_TRUE(server.HasFile("/f/a.txt.1")) << "a user's file was taken for ours and removed";
  EXPECT_TRUE(users == server.FileBytes("/f/a.txt.1")) << "a user's file was changed";
}

}  // namespace
