// Replies that do not answer the command they are read for, against the
// in-process fake FTP server sending a reply no command asked for after
// the answer to a line a case picks, as a server does that reads one
// command line as two (GNU inetutils ftpd answers each 511-byte piece of a
// longer line "500 '...': command not recognized"):
// - a stray reply read by a listing, a look-up of a file's size and time,
//   a read, an upload or a rename is never taken for the server's word:
//   the operation is asked again on a fresh connection and comes out as if
//   nothing had happened;
// - a command the server refuses and then answers once more keeps its
//   refusal, in the server's words, and is not asked again; the stray is
//   never read as the answer to a later command.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "plugins/frame/frame_log.h"
#include "plugins/ftp/ftp_protocol.h"
#include "tests/kit/conformance/conformance_support.h"
#include "tests/kit/conformance/contract_doubles.h"
#include "tests/kit/fakeftp/fake_ftp_server.h"
#include "tests/kit/memory_logger.h"
#include "tests/plugins_ftp/ftp_test_support.h"

namespace {

using conformance::ReadBytes;
using conformance::UploadBytes;

constexpr char kBytes[] = "the bytes of a.txt";
constexpr char kNewBytes[] = "the bytes of new.txt";
constexpr char kStray[] = "500 'ATH': command not recognized.";

// `stray` after the answer to the first line that begins with `start`
// (answered `reply` in place of its own answer when that is not empty).
FakeFtpServer::Fault StrayAfter(const std::string &start, const std::string &stray,
                                const std::string &reply = "") {
  FakeFtpServer::Fault fault;
  fault.matches = [start](const std::string &line) { return line.rfind(start, 0) == 0; };
  fault.reply = reply;
  fault.stray = stray;
  fault.count = 1;
  return fault;
}

class OutOfStep : public ::testing::Test {
 protected:
  void SetUp() override { SetFrameLogger(&log); }
  void TearDown() override { SetFrameLogger(nullptr); }

  // A server holding /d/a.txt, and an object signed in to it.
  void Start() {
    server = std::make_unique<FakeFtpServer>();
    server->PutFolder("/d");
    server->PutFile("/d/a.txt", kBytes, 1600000000);
    object = NewFtpObject(false);
    ASSERT_EQ(0, object->Connect(nullptr, FtpAuth(server->Url(), "tester", "secret").c_str()));
  }

  std::vector<std::string> Names(const char *folder, std::string *reason = nullptr) {
    RecordingFileList list;
    char *extra = nullptr;
    const int listed = object->GetFileList(folder, &list, &extra);
    if (reason) *reason = extra ? extra : "";
    if (extra) object->FreeMem(extra);
    std::vector<std::string> names;
    if (listed != 0) return {"listing failed: " + std::to_string(listed)};
    for (const auto &e : list.Entries()) names.push_back(e.filename);
    return names;
  }

  MemoryLogger log;
  std::unique_ptr<FakeFtpServer> server;
  ProtocolHolder object;
};

// One operation of each kind and what it must come to, from a server
// holding /d/a.txt; `reason` gets the plug-in's words where it fails.
struct Operation {
  const char *what;
  // The line the operation is to send, for a server that reads it as two.
  std::string line;
  std::function<int(IProtocol_V2 *o, std::string *reason)> run;
  // What the server holds once it succeeded.
  std::vector<std::string> namesAfter;
  // A line of the operation's own transfer before the one the stray is to
  // be read for, and the stray: where the server did what was asked but
  // its answer was never read (`done`), the operation is no word.
  std::string strayAfter;
  std::string stray = kStray;
  bool done = false;
  // Whether a failure gives its reason (a look-up does not).
  bool saysWhy = true;
};

std::string Reason(IProtocol_V2 *o, char *extra) {
  std::string text = extra ? extra : "";
  if (extra) o->FreeMem(extra);
  return text;
}

const std::vector<Operation> &Operations() {
  static const std::vector<Operation> operations = {
      {"a listing", "MLSD d",
       [](IProtocol_V2 *o, std::string *reason) {
         RecordingFileList list;
         char *extra = nullptr;
         const int listed = o->GetFileList("/d", &list, &extra);
         *reason = Reason(o, extra);
         if (listed == 0 && (list.Entries().size() != 1 || list.Entries()[0].filename != "a.txt"))
           return 100;
         return listed;
       },
       {"a.txt"}, "EPSV"},
      {"a look-up of size and time", "MDTM d/a.txt",
       [](IProtocol_V2 *o, std::string *reason) {
         _FS_FILE_V2 info;
         info.attr = FS_ATTR_FILE;
         char *extra = nullptr;
         const int found = o->GetFileInfo("/d/a.txt", &info, &extra);
         *reason = Reason(o, extra);
         if (found == 0 && (info.size != static_cast<int64_t>(sizeof kBytes - 1) ||
                            info.modtime != "2020-09-13T12:26:40.000Z"))
           return 100;
         return found;
       },
       {"a.txt"}, "MDTM d/a.txt", kStray, false, false},
      {"a read", "RETR d/a.txt",
       [](IProtocol_V2 *o, std::string *reason) {
         std::string bytes;
         const int read = ReadBytes(o, "/d/a.txt", 0, sizeof kBytes - 1, &bytes);
         *reason = conformance::LastExtraText();
         return read == 0 && bytes != kBytes ? 100 : read;
       },
       {"a.txt"}, "EPSV"},
      {"an upload", "STOR d/",
       [](IProtocol_V2 *o, std::string *reason) {
         _FS_FILE_V2 record;
         return UploadBytes(o, "/d", "new.txt", kNewBytes, &record, nullptr, nullptr, false,
                            reason);
       },
       {"a.txt", "new.txt"}, "TYPE I"},
      {"a rename", "RNFR d/a.txt",
       [](IProtocol_V2 *o, std::string *reason) {
         _FS_FILE_V2 entry;
         entry.attr = FS_ATTR_FILE;
         entry.filename = "b.txt";
         char *extra = nullptr;
         const int renamed = o->Rename("/d/a.txt", "/d", &entry, &extra);
         *reason = Reason(o, extra);
         return renamed;
       },
       {"b.txt"}, "RNFR d/a.txt", "226 Transfer complete.", true},
  };
  return operations;
}

// A stray right behind the answer to one command of an operation's
// transfer is read as the next command's answer: nothing it misleads
// stands. The operation is asked again on a fresh connection and comes
// out as if the stray had not been there; one whose command was carried
// out before its answer could be read (a rename) is no word, neither done
// nor refused. Where the operation's own line is refused and then
// answered once more, the refusal is the server's word (its reply in the
// reason), the line is not sent again, and the extra answer misleads no
// later command; once the server takes the line, the operation succeeds.
TEST_F(OutOfStep, NoReplyAnswersAnotherCommand) {
  for (const Operation &operation : Operations()) {
    SCOPED_TRACE(std::string(operation.what) + ", a stray read for its next command");
    Start();
    server->AddFault(StrayAfter(operation.strayAfter, operation.stray));
    std::string reason;
    const int result = operation.run(object.get(), &reason);
    if (operation.done) {
      EXPECT_EQ(9, result) << "a failure that may be tried again, not a refusal";
      EXPECT_NE(std::string::npos, reason.find("out of step")) << reason;
    } else {
      EXPECT_EQ(0, result) << reason;
    }
    EXPECT_EQ(operation.namesAfter, server->Names("/d"));
    for (const auto &[name, bytes] : {std::make_pair("/d/new.txt", kNewBytes),
                                      std::make_pair("/d/b.txt", kBytes)}) {
      if (server->HasFile(name)) {
        EXPECT_EQ(bytes, server->FileBytes(name));
      }
    }
    EXPECT_EQ(operation.namesAfter, Names("/d")) << "the next operation reads its own answers";
  }

  for (const Operation &operation : Operations()) {
    SCOPED_TRACE(std::string(operation.what) + ", its line read as two");
    Start();
    const std::string refusal = "500 '" + operation.line + "': command not recognized.";
    server->AddFault(StrayAfter(operation.line, kStray, refusal));
    server->ClearCommands();
    std::string reason;
    EXPECT_NE(0, operation.run(object.get(), &reason));
    if (operation.saysWhy) {
      EXPECT_NE(std::string::npos, reason.find("500 '" + operation.line)) << reason;
    }
    EXPECT_EQ(1, server->CountCommands(operation.line)) << "the refused command was asked again";
    EXPECT_EQ(std::vector<std::string>{"a.txt"}, server->Names("/d"));
    std::string listed;
    EXPECT_EQ(std::vector<std::string>{"a.txt"}, Names("/d", &listed)) << listed;
    EXPECT_EQ(0, operation.run(object.get(), &reason)) << reason;
    EXPECT_EQ(operation.namesAfter, server->Names("/d"));
  }
}

}  // namespace
