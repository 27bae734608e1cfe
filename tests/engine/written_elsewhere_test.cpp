// Files written straight onto a name that holds one, into folders that
// refuse renames, while another client of the server puts a file of the
// same size named after it: through the real loader, engine and ftp
// plug-in, from a local folder into pure-ftpd storing such a write under
// the name with ".1", ".2", ... added ("-G -r", and every file kept too,
// "-K -G -r"), and into vsftpd refusing renames (LIST only, times to the
// minute), which writes in place. Only a file that can be nothing else is
// taken for the server's copy of ours: the other client's file is never
// removed nor said to be ours, the copy of ours the server made is removed
// or said in a row, and no file is said copied that its name does not
// hold. On pure-ftpd refusing renames, the first writes onto names in
// several folders at once (their count printed); and on pure-ftpd
// numbering writes, what learning a folder costs in bytes sent and read
// back.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/engine/leftover_runs.h"
#include "tests/engine/local_tree.h"
#include "tests/kit/read_file.h"
#include "tests/plugins_ftp/ftp_test_support.h"

namespace {

constexpr char kFtpIds[] = "ftp;ftps;ad_ftp";
constexpr uint64_t kFileSize = 3 << 20;
constexpr const char *kPace = "1048576";  // bytes per second of the paced runs

// pure-ftpd with a lock-down of its own, started once per program.
template <const char *... kFlags>
class LockedPureFtpd : public LockedDownPureFtpdServer {
 public:
  LockedPureFtpd() : LockedDownPureFtpdServer({kFlags...}) {}
};
constexpr char kNoRenames[] = "-G";
constexpr char kNumbered[] = "-r";
constexpr char kKeepAll[] = "-K";
constexpr char kMaxClients[] = "-c";
constexpr char kTwo[] = "2";

template <typename Server>
Server *Started() {
  static std::unique_ptr<Server> server;
  static bool tried = false;
  if (!tried) {
    tried = true;
    server = std::make_unique<Server>();
    std::string error;
    if (!server->Start(&error)) {
      ADD_FAILURE() << "the server did not start: " << error;
      server.reset();
    }
  }
  return server.get();
}

class NoRenameVsftpd : public VsftpdServer {
 public:
  NoRenameVsftpd() : VsftpdServer(Lockdown::kNoRename) {}
};

enum class Kind { kNumbering, kNumberingKeepAll, kInPlaceByMinute, kNoRenames, kNumberingTwoClients };

struct Case {
  const char *name;
  Kind kind;
};
void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

// Stores `bytes` as `path` (below the login folder) as another client would.
bool PutAsAnotherClient(const FtpServerBase &server, const std::string &path,
                        const std::string &bytes) {
  CURL *curl = curl_easy_init();
  if (!curl) return false;
  struct Source {
    const std::string *bytes;
    size_t at = 0;
  } source{&bytes};
  const std::string url = server.Url() + "/" + path;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_USERNAME, server.account().name.c_str());
  curl_easy_setopt(curl, CURLOPT_PASSWORD, server.account().password.c_str());
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(bytes.size()));
  curl_easy_setopt(curl, CURLOPT_READDATA, &source);
  curl_easy_setopt(
      curl, CURLOPT_READFUNCTION, +[](char *buffer, size_t size, size_t count, void *data) {
        Source *s = static_cast<Source *>(data);
        const size_t n = std::min(size * count, s->bytes->size() - s->at);
        std::copy_n(s->bytes->data() + s->at, n, buffer);
        s->at += n;
        return n;
      });
  const CURLcode code = curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  if (code != CURLE_OK) ADD_FAILURE() << url << ": " << curl_easy_strerror(code);
  return code == CURLE_OK;
}

// Bytes of `size` that begin with `seed` and go on in a pattern of it.
std::string Bytes(const std::string &seed, uint64_t size) {
  std::string bytes;
  bytes.reserve(size);
  for (uint64_t i = 0; bytes.size() < size; ++i) bytes += seed + std::to_string(i) + "\n";
  bytes.resize(size);
  return bytes;
}

class WrittenElsewhere : public ::testing::TestWithParam<Case>, protected LeftoverRuns {
 protected:
  void SetUp() override {
    if (!RunningAsRoot()) GTEST_SKIP() << "the servers are started as root only";
    ASSERT_TRUE(LoadPlugins());
    ftp = registry.Find(kFtpIds);
    ASSERT_NE(ftp, nullptr);
    switch (GetParam().kind) {
      case Kind::kNumbering: server = Started<LockedPureFtpd<kNoRenames, kNumbered>>(); break;
      case Kind::kNumberingKeepAll:
        server = Started<LockedPureFtpd<kKeepAll, kNoRenames, kNumbered>>();
        break;
      case Kind::kInPlaceByMinute: server = Started<NoRenameVsftpd>(); break;
      case Kind::kNoRenames: server = Started<LockedPureFtpd<kNoRenames>>(); break;
      case Kind::kNumberingTwoClients:
        server = Started<LockedPureFtpd<kNoRenames, kNumbered, kMaxClients, kTwo>>();
        break;
    }
    ASSERT_NE(server, nullptr);
    folder = NewGuid().substr(1, 8);
    disk = server->home() + "/" + folder;
    MakeFolder(disk);
    ASSERT_TRUE(GiveToAccount(disk, server->account()));
    MakeFolder(src);
  }

  // A profile from src into the server's folder; `paced`: uploads at kPace.
  std::shared_ptr<_SYNCOBJ> Profile(bool paced, int workers = 1) {
    const std::string side =
        SideJson(kFtpIds, "/" + folder, paced ? std::string("\"speedlimit\":\"") + kPace + "\"" : "",
                 FtpAuth(server->Url(), server->account().name, server->account().password));
    return MakeProfile(pebblefold, ftp,
                       "{\"name\":\"elsewhere\",\"from\":" + SideJson("pebblefold", src) +
                           ",\"to\":" + side + ",\"strategy\":{\"burst\":false,\"thread\":" +
                           std::to_string(workers) + "},\"time\":{\"type\":\"manual\"}}");
  }

  // The files of the folder on the server's disk, by name, with their bytes.
  std::map<std::string, std::string> OnDisk() {
    std::map<std::string, std::string> files;
    std::error_code none;
    for (const auto &entry : std::filesystem::directory_iterator(disk, none))
      if (entry.is_regular_file()) files[entry.path().filename().string()] = ReadFile(entry.path().string());
    return files;
  }

  // One run of `profile`, during which another client puts `bytes` as
  // `otherName` in the folder once the run has begun to write the file
  // straight to `name` (its STOR is in the plug-in's log).
  RunResult RunWithAnotherClient(const std::shared_ptr<_SYNCOBJ> &profile, const std::string &name,
                                 const std::string &otherName, const std::string &bytes,
                                 RowRecorder *rows, bool *put) {
    *put = false;
    const std::string store = "] STOR " + folder + "/" + name;
    const size_t before = log.Count(store);
    return RunEngine(profile, window, services, rows, [&](Sync &) {
      if (log.Count(store) == before) return false;
      *put = PutAsAnotherClient(*server, folder + "/" + otherName, bytes);
      return true;
    });
  }

  // The rows of a run naming `name` in the folder.
  static std::vector<std::string> RowsOf(RowRecorder &rows, const std::string &name) {
    std::vector<std::string> found;
    for (const RowRecorder::Row &row : rows.Rows())
      if (row.path.toStdString() == "/" + name) found.push_back(row.reason.toStdString());
    return found;
  }

  Protocol *ftp = nullptr;
  FtpServerBase *server = nullptr;
  std::string folder, disk;
};

TEST_P(WrittenElsewhere, AnotherClientsFileOfTheSameSizeIsNeverTakenForOurs) {
  const Case &c = GetParam();
  const bool numbering = c.kind != Kind::kInPlaceByMinute;
  const std::string name = numbering ? "report.pdf" : "a.txt";
  // The user's file on the server already, written as the account would;
  // on vsftpd within the minute the write will show in its listing (which
  // gives no seconds), so the name's size and time cannot show the write.
  const std::string first = Bytes("first version ", kFileSize);
  if (!numbering) {
    const time_t now = time(nullptr);
    if (now % 60 > 40) std::this_thread::sleep_for(std::chrono::seconds(61 - now % 60));
  }
  WriteFile(disk + "/" + name, first);
  ASSERT_EQ(0, chown((disk + "/" + name).c_str(), server->account().uid, server->account().gid));
  // A change of the same size in the source, to be written onto it.
  const std::string changed = Bytes("second version ", kFileSize);
  WriteFile(src + "/" + name, changed, 1600000500);
  const std::string others = Bytes("another client's file ", kFileSize);
  const std::string otherName = name + ".1";
  // A user's file shaped as a copy the server would number, there before
  // the run: of the written size, named after the name.
  const std::string usersName = name + ".7";
  const std::string users = Bytes("the user's own numbered file ", kFileSize);
  WriteFile(disk + "/" + usersName, users);
  ASSERT_EQ(0, chown((disk + "/" + usersName).c_str(), server->account().uid, server->account().gid));
  RowRecorder rows;
  bool put = false;
  const auto profile = Profile(true);
  const RunResult paced = RunWithAnotherClient(profile, name, otherName, others, &rows, &put);
  ASSERT_EQ(paced.run, 0);
  ASSERT_TRUE(put) << "the other client's file was not put during the write: " << log.Text();
  std::map<std::string, std::string> there = OnDisk();
  // The other client's file and the user's stay as they were put, and no
  // row calls them ours.
  EXPECT_EQ(there[otherName], others) << "the other client's file is gone or changed";
  EXPECT_TRUE(RowsOf(rows, otherName).empty()) << RowsOf(rows, otherName)[0];
  EXPECT_EQ(there[usersName], users) << "the user's file is gone or changed";
  EXPECT_TRUE(RowsOf(rows, usersName).empty()) << RowsOf(rows, usersName)[0];
  if (!numbering) {
    // Written in place: the name holds the new bytes, and the run says so.
    EXPECT_EQ(there[name], changed);
    EXPECT_TRUE(RowsOf(rows, name).empty()) << RowsOf(rows, name)[0] << log.Text();
    EXPECT_EQ(paced.outcome.failed, 0u);
    return;
  }
  // Stored under a number: the name keeps its old bytes, and says why.
  EXPECT_EQ(there[name], first);
  const std::vector<std::string> said = RowsOf(rows, name);
  ASSERT_EQ(said.size(), 1u) << log.Text();
  EXPECT_NE(said[0].find("under a name of its own"), std::string::npos) << said[0];
  // The copy of ours (the written bytes under another name) is removed
  // where the server lets it go, and else a row of the run.
  std::vector<std::string> ours;
  for (const auto &[file, bytes] : there)
    if (bytes == changed) ours.push_back(file);
  if (c.kind == Kind::kNumbering) EXPECT_TRUE(ours.empty()) << ours[0];
  for (const std::string &copy : ours) {
    const std::vector<std::string> copyRows = RowsOf(rows, copy);
    ASSERT_EQ(copyRows.size(), 1u) << copy << " is ours and said in no row: " << log.Text();
    EXPECT_NE(copyRows[0].find("of ours"), std::string::npos) << copyRows[0];
    EXPECT_NE(copyRows[0].find("could not be removed"), std::string::npos) << copyRows[0];
  }

  // The same run twice more, no other client, nothing new: no file of
  // ours is added, the copy of ours that stays is said again in each, the
  // other client's and the user's files still are not.
  const std::map<std::string, std::string> afterFirst = there;
  for (int run = 2; run <= 3; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    RowRecorder next;
    ASSERT_EQ(RunEngine(profile, window, services, &next).run, 0);
    there = OnDisk();
    EXPECT_EQ(there, afterFirst) << "the folder's files changed: " << log.Text();
    EXPECT_TRUE(RowsOf(next, otherName).empty()) << RowsOf(next, otherName)[0];
    EXPECT_TRUE(RowsOf(next, usersName).empty()) << RowsOf(next, usersName)[0];
    for (const std::string &copy : ours) EXPECT_EQ(RowsOf(next, copy).size(), 1u) << copy << log.Text();
    // Its name holds its old bytes still, and says so.
    EXPECT_EQ(RowsOf(next, name).size(), 1u) << log.Text();
  }
}

const Case kCases[] = {
    {"PureFtpdNumbering", Kind::kNumbering},
    {"PureFtpdNumberingKeepingAll", Kind::kNumberingKeepAll},
    {"VsftpdInPlaceByTheMinute", Kind::kInPlaceByMinute},
};

INSTANTIATE_TEST_SUITE_P(Servers, WrittenElsewhere, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The reasons of a run's rows by the path below the folder ("sub/f5.txt"),
// joined by line breaks.
std::map<std::string, std::string> SaidOf(RowRecorder &rows) {
  std::map<std::string, std::string> said;
  for (const RowRecorder::Row &row : rows.Rows())
    said[row.path.toStdString().substr(1)] += row.reason.toStdString() + "\n";
  return said;
}

// Whether a row names the file `path` (below the folder): one on it, or
// one whose words name it in quotes.
bool Named(const std::map<std::string, std::string> &said, const std::string &path) {
  const size_t slash = path.rfind('/');
  const std::string quoted = "\"" + path.substr(slash == std::string::npos ? 0 : slash + 1) + "\"";
  if (said.count(path)) return true;
  for (const auto &[row, reasons] : said)
    if (reasons.find(quoted) != std::string::npos) return true;
  return false;
}

// pure-ftpd with another client's file of our exact bytes: which copy is
// ours cannot be told. It refuses renames and stores a write onto a name
// under the name with the first free number added once the bytes are in
// ("-G -r"); another client puts "big.bin.1" holding the very bytes we
// write while our write onto "big.bin" is on its way, so ours lands as
// "big.bin.2". Both stay, and a row of the run names both (no later try's
// row takes its place); the two runs after it say them again while they
// stay, and nothing is added or removed.
class UntoldCopies : public WrittenElsewhere {};

TEST_P(UntoldCopies, AreARowNamingThemInTheirRunAndWhileTheyStay) {
  const std::string first = Bytes("first version ", kFileSize);
  WriteFile(disk + "/big.bin", first);
  ASSERT_EQ(0, chown((disk + "/big.bin").c_str(), server->account().uid, server->account().gid));
  const std::string changed = Bytes("second version ", kFileSize);
  WriteFile(src + "/big.bin", changed, 1600000500);
  const auto profile = Profile(true);
  RowRecorder rows;
  bool put = false;
  ASSERT_EQ(RunWithAnotherClient(profile, "big.bin", "big.bin.1", changed, &rows, &put).run, 0);
  ASSERT_TRUE(put) << "the other client's file was not put during the write: " << log.Text();
  const std::map<std::string, std::string> expected = {
      {"big.bin", first}, {"big.bin.1", changed}, {"big.bin.2", changed}};
  ASSERT_TRUE(OnDisk() == expected) << "the folder does not hold the name, the other client's "
                                       "file and ours: "
                                    << log.Text();
  for (int run = 1; run <= 3; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    RowRecorder next;
    if (run > 1) ASSERT_EQ(RunEngine(profile, window, services, &next).run, 0);
    RowRecorder &these = run == 1 ? rows : next;
    const std::map<std::string, std::string> said = SaidOf(these);
    bool both = false;
    for (const auto &[path, reasons] : said) {
      EXPECT_EQ(path, "big.bin") << reasons;
      for (size_t at = 0, end; (end = reasons.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string reason = reasons.substr(at, end - at);
        both = both || (reason.find("\"big.bin.1\"") != std::string::npos &&
                        reason.find("\"big.bin.2\"") != std::string::npos);
      }
    }
    EXPECT_TRUE(both) << "no row of the run names both copies: " << log.Text();
    EXPECT_TRUE(OnDisk() == expected) << "the folder's files changed: " << log.Text();
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, UntoldCopies,
                         ::testing::Values(Case{"PureFtpdNumbering", Kind::kNumbering}),
                         [](const auto &info) { return std::string(info.param.name); });

// pure-ftpd letting two clients in at once ("-c 2": the plug-in's sign-ins
// beyond two are answered "421 2 users (the maximum) are already logged
// in", with four workers), refusing renames and storing a write onto a
// name under the name with the first free number added ("-G -r"). Some
// files are written again with the bytes their names hold (only their
// times changed; taken first, by their names' order), others with new bytes of
// the same size beside another client's look-alikes (their size, named
// with ".1"), in two folders. In the run that writes them and in one more
// with nothing changed: no file said copied has a name holding other bytes
// than its source's, every other file of the server's is the other
// client's (whole, named in no row) or named in a row, and every row is on
// a file written or one of ours.
class BusyNumbering : public WrittenElsewhere {};

TEST_P(BusyNumbering, NoNameSaidCopiedHoldsOtherBytes) {
  // Four of them come first in the root (as many as workers), one in "sub".
  const std::map<std::string, uint64_t> touched = {
      {"a1.txt", 40000}, {"a2.txt", 40000}, {"a3.txt", 40000}, {"a4.txt", 40000},
      {"sub/a5.txt", 40000}};
  const std::map<std::string, uint64_t> changed = {
      {"big.bin", 1 << 20}, {"f2.txt", 300000}, {"sub/f5.txt", 300000}};
  const std::set<std::string> lookAlikes = {"big.bin.1", "f2.txt.1"};
  auto version = [](const std::string &name, uint64_t size, int v) {
    return Bytes("version " + std::to_string(v) + " of " + name + " ", size);
  };
  std::map<std::string, std::string> source;  // path -> bytes
  for (const auto *files : {&touched, &changed})
    for (const auto &[name, size] : *files) source[name] = version(name, size, 1);
  for (const auto &[name, bytes] : source) WriteFile(src + "/" + name, bytes, 1600000000);
  const auto profile = Profile(false, 4);
  // Busy sign-ins may leave a file to a later run.
  auto allThere = [&] {
    for (const auto &[name, bytes] : source)
      if (!std::filesystem::exists(disk + "/" + name) || ReadFile(disk + "/" + name) != bytes) return false;
    return true;
  };
  for (int run = 0; run < 3 && !allThere(); ++run) ASSERT_EQ(RunEngine(profile, window, services).run, 0);
  ASSERT_TRUE(allThere()) << log.Text();
  for (const auto &[name, size] : touched) WriteFile(src + "/" + name, source[name], 1600000500);
  for (const auto &[name, size] : changed) {
    source[name] = version(name, size, 2);
    WriteFile(src + "/" + name, source[name], 1600000500);
  }
  std::map<std::string, std::string> others;
  for (const std::string &name : lookAlikes) {
    const std::string of = name.substr(0, name.rfind('.'));
    others[name] = Bytes("another client's " + of + " ", changed.at(of));
    WriteFile(disk + "/" + name, others[name]);
    ASSERT_EQ(0, chown((disk + "/" + name).c_str(), server->account().uid, server->account().gid));
  }
  std::set<std::string> afterRun2;
  for (int run = 2; run <= 3; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const size_t busyBefore = log.Count("421 2 users");
    RowRecorder rows;
    ASSERT_EQ(RunEngine(profile, window, services, &rows).run, 0);
    std::printf("run %d: sign-ins answered 421: %zu\n", run, log.Count("421 2 users") - busyBefore);
    const std::map<std::string, std::string> said = SaidOf(rows);
    // A row on the file, or on a folder above it (one a busy server would
    // not list: nothing in it was written).
    auto saidOf = [&](const std::string &name) {
      for (size_t slash = name.size(); slash != std::string::npos; slash = name.rfind('/', slash - 1)) {
        if (said.count(name.substr(0, slash))) return true;
        if (slash == 0) break;
      }
      return false;
    };
    for (const auto &[name, bytes] : source) {
      ASSERT_TRUE(std::filesystem::exists(disk + "/" + name)) << name << " is gone: " << log.Text();
      if (!saidOf(name))
        EXPECT_TRUE(ReadFile(disk + "/" + name) == bytes)
            << name << " is said copied but its name holds other bytes: " << log.Text();
    }
    std::set<std::string> onDisk;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(disk))
      if (entry.is_regular_file()) onDisk.insert(entry.path().string().substr(disk.size() + 1));
    for (const std::string &file : onDisk) {
      if (source.count(file)) continue;
      if (others.count(file)) {
        EXPECT_TRUE(ReadFile(disk + "/" + file) == others[file]) << file << " changed";
        EXPECT_FALSE(Named(said, file)) << file << " is another client's and said: " << log.Text();
        continue;
      }
      EXPECT_TRUE(Named(said, file)) << file << " stays on the server and no row says it: " << log.Text();
    }
    for (const std::string &file : lookAlikes)
      EXPECT_TRUE(onDisk.count(file)) << "another client's " << file << " is gone: " << log.Text();
    for (const auto &[path, reasons] : said) {
      // A temporary of ours may be said gone from the disk: its removal was
      // answered, and the look after it got no word.
      EXPECT_TRUE(touched.count(path) || changed.count(path) || onDisk.count(path) ||
                  std::filesystem::is_directory(disk + "/" + path) ||
                  reasons.find("A temporary file of ours") == 0)
          << path << " : " << reasons;
      EXPECT_EQ(reasons.find(" : \n"), std::string::npos) << path << " : " << reasons;
      std::printf("run %d row %s : %s", run, path.c_str(), reasons.c_str());
    }
    // Nothing of ours piles up: run 3 leaves no file run 2 did not, but
    // one whose removal the busy server kept refusing sign-ins for, which
    // its row says (a later run removes it).
    if (run == 2) {
      afterRun2 = onDisk;
    } else {
      for (const std::string &file : onDisk) {
        if (afterRun2.count(file)) continue;
        const auto row = said.find(file);
        EXPECT_TRUE(row != said.end() && row->second.find("could not be removed") != std::string::npos &&
                    row->second.find("421") != std::string::npos)
            << file << " is new after run 3: " << log.Text();
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, BusyNumbering,
                         ::testing::Values(Case{"PureFtpdTwoClients", Kind::kNumberingTwoClients}),
                         [](const auto &info) { return std::string(info.param.name); });

// The folders (by a part of their path, "/<folder>/<sub>/") where a
// process of the server holds a file open for writing now: pure-ftpd
// writes each upload into a file of its own in the upload's folder.
std::set<std::string> FoldersWrittenNow(const std::vector<std::string> &parts) {
  std::set<std::string> writing;
  // Processes and their files come and go meanwhile: nothing here throws.
  std::error_code none;
  namespace fs = std::filesystem;
  for (fs::directory_iterator process("/proc", none), end; !none && process != end;
       process.increment(none)) {
    const std::string comm = ReadFileText(process->path().string() + "/comm");
    if (comm.rfind("pure-ftpd", 0) != 0) continue;
    std::error_code gone;
    for (fs::directory_iterator fd(process->path() / "fd", gone); !gone && fd != end;
         fd.increment(gone)) {
      std::error_code unread;
      const std::string target = fs::read_symlink(fd->path(), unread).string();
      for (const std::string &part : parts)
        if (target.find(part) != std::string::npos) writing.insert(part);
    }
  }
  return writing;
}

class LearningOneFolder : public WrittenElsewhere {};

TEST_P(LearningOneFolder, HoldsBackOnlyTheWritesIntoThatFolder) {
  constexpr int kFolders = 4;
  std::vector<std::string> disks;
  for (int i = 0; i < kFolders; ++i) {
    const std::string sub = "d" + std::to_string(i);
    WriteFile(src + "/" + sub + "/f.bin", Bytes("first " + sub, 1 << 20), 1600000000);
    disks.push_back(disk + "/" + sub);
  }
  ASSERT_EQ(RunEngine(Profile(false, kFolders), window, services).run, 0);
  for (int i = 0; i < kFolders; ++i) {
    const std::string sub = "d" + std::to_string(i);
    WriteFile(src + "/" + sub + "/f.bin", Bytes("second " + sub, 1 << 20), 1600000500);
  }
  // Writes onto the names at once: folders whose file the run has begun
  // to write straight to its name (the upload's temporary there is done
  // with by then) where the server holds a file open for writing.
  std::vector<std::string> parts;
  for (int i = 0; i < kFolders; ++i) parts.push_back("/" + folder + "/d" + std::to_string(i) + "/");
  std::vector<size_t> stores;
  for (int i = 0; i < kFolders; ++i)
    stores.push_back(log.Count("] STOR " + folder + "/d" + std::to_string(i) + "/f.bin"));
  size_t most = 0;
  const RunResult changed = RunEngine(Profile(true, kFolders), window, services, nullptr, [&](Sync &) {
    size_t atOnce = 0;
    const std::set<std::string> writing = FoldersWrittenNow(parts);
    for (int i = 0; i < kFolders; ++i)
      atOnce += writing.count(parts[i]) &&
                log.Count("] STOR " + folder + "/d" + std::to_string(i) + "/f.bin") > stores[i];
    most = std::max(most, atOnce);
    return false;
  });
  ASSERT_EQ(changed.run, 0);
  EXPECT_EQ(changed.outcome.failed, 0u) << log.Text();
  for (int i = 0; i < kFolders; ++i)
    EXPECT_EQ(ReadFile(disks[i] + "/f.bin"), Bytes("second d" + std::to_string(i), 1 << 20));
  // How many at once depends on the machine's load as much as on the
  // plug-in: printed, not asserted.
  std::printf("writes onto names in %d folders at once: %zu\n", kFolders, most);
}

INSTANTIATE_TEST_SUITE_P(Servers, LearningOneFolder,
                         ::testing::Values(Case{"PureFtpdNoRenames", Kind::kNoRenames}),
                         [](const auto &info) { return std::string(info.param.name); });

// The bytes the server's transfer log says it took (PUT) and sent (GET)
// for files of the folder since `from` lines of it.
struct Transferred {
  uint64_t put = 0, got = 0;
  size_t lines = 0;
};
Transferred TransferredSince(const std::string &logPath, const std::string &folder, size_t from) {
  // Lines as: 127.0.0.1 - user [date] "PUT /path" 200 <bytes>
  Transferred done;
  const std::string text = ReadFile(logPath);
  size_t at = 0;
  for (size_t line = 0; at < text.size(); ++line) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string entry = text.substr(at, end - at);
    at = end + 1;
    done.lines = line + 1;
    if (line < from || entry.find("/" + folder + "/") == std::string::npos) continue;
    const uint64_t bytes = std::strtoull(entry.substr(entry.rfind(' ') + 1).c_str(), nullptr, 10);
    if (entry.find("\"PUT ") != std::string::npos) done.put += bytes;
    if (entry.find("\"GET ") != std::string::npos) done.got += bytes;
  }
  return done;
}

// The bytes the plug-in's log says it read back of files since `from`
// characters of its text.
uint64_t TakenBackSince(const std::string &text, size_t from) {
  uint64_t taken = 0;
  const std::string said = "read back ";
  for (size_t at = text.find(said, from); at != std::string::npos; at = text.find(said, at + 1))
    taken += std::strtoull(text.c_str() + at + said.size(), nullptr, 10);
  return taken;
}

// What learning costs on pure-ftpd refusing renames and numbering writes
// onto names ("-G -r"), in bytes: a new large file into the folder is sent
// once (an empty file shows renames are refused there); 1 KiB written onto
// the large file takes nothing of it back, as the name's listed size tells
// it did not take the write; a change of the whole file takes back the
// file once (the server's copy of ours) and the start of the name, up to
// where its bytes show they are not the written ones. The server's
// transfer log counts what it took and sent (a read stopped early counts
// what the server had sent on its way too), the plug-in's log what it
// took back. Each run's copy of ours goes, and the name keeps its old
// bytes, said in its row.
class LearningCost : public WrittenElsewhere {};

TEST_P(LearningCost, EachFileIsSentOnceAndReadBackAtMostOnce) {
  auto *pure = static_cast<PureFtpdServer *>(server);
  constexpr uint64_t kLarge = 8 << 20;
  // A read back of the name stops within the block (or libcurl's write)
  // where its bytes first differ.
  constexpr uint64_t kStart = (64 << 10) + (16 << 10);
  const std::string first = Bytes("the large file ", kLarge);
  // A small file learns the folder's way itself: sent to a temporary whose
  // rename is refused, then to its name.
  const struct {
    const char *what;
    std::string bytes;  // the source's new version of big.bin
    uint64_t put;       // bytes the server takes
    uint64_t gotBelow;  // the server sends back fewer bytes
    uint64_t mostTaken; // the plug-in takes back at most so many
    bool stored;        // big.bin holds it after the run
  } steps[] = {
      {"a new large file", first, kLarge, 1, 0, true},
      {"1 KiB written onto it", Bytes("a small change ", 1 << 10), 2 << 10, (1 << 10) + 1, 1 << 10,
       false},
      {"a change of the whole file", Bytes("the whole file changed ", kLarge), kLarge, 2 * kLarge,
       kLarge + kStart, false},
  };
  const auto profile = Profile(false);
  size_t logLines = TransferredSince(pure->TransferLog(), folder, 0).lines;
  int64_t time = 1600000000;
  for (const auto &step : steps) {
    SCOPED_TRACE(step.what);
    WriteFile(src + "/big.bin", step.bytes, time += 100);
    const size_t logged = log.Text().size();
    RowRecorder rows;
    const RunResult run = RunEngine(profile, window, services, &rows);
    ASSERT_EQ(run.run, 0);
    const Transferred done = TransferredSince(pure->TransferLog(), folder, logLines);
    logLines = done.lines;
    const uint64_t taken = TakenBackSince(log.Text(), logged);
    std::printf("%s: the server took %llu bytes and sent %llu back; the plug-in took %llu back\n",
                step.what, static_cast<unsigned long long>(done.put),
                static_cast<unsigned long long>(done.got), static_cast<unsigned long long>(taken));
    EXPECT_EQ(done.put, step.put) << log.Text();
    EXPECT_LT(done.got, step.gotBelow) << log.Text();
    EXPECT_LE(taken, step.mostTaken) << log.Text();
    const std::map<std::string, std::string> there = OnDisk();
    EXPECT_EQ(there.size(), 1u) << "a copy of ours stays";
    EXPECT_TRUE(there.count("big.bin") &&
                there.at("big.bin") == (step.stored ? step.bytes : first));
    EXPECT_EQ(RowsOf(rows, "big.bin").size(), step.stored ? 0u : 1u) << log.Text();
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, LearningCost,
                         ::testing::Values(Case{"PureFtpdNumbering", Kind::kNumbering}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
