// An upload whose temporary the server stored whole, after which the
// connection is lost before the temporary is renamed to the file's name:
// end to end through the real loader, engine and the webdav and ftp
// plug-ins, with one history kept between the runs, into nginx's WebDAV
// (whose listings leave out names beginning with ".") and into pure-ftpd
// and vsftpd (whose MLSD and "LIST -a" show them). The client reaches the
// server through a relay of the test's that ends (every connection closed,
// no more taken) right after it has passed on the server's answer to the
// temporary's PUT (nginx's 201) or to the RNFR that begins its rename
// (FTP's 350). Nothing can be removed then, so the run leaves a note of the
// attempt; with the relay back, the next run copies the file and says the
// temporary stays, and the first run once the attempt is stale removes the
// temporary from the server's disk (looked at by its name where no listing
// shows it) and ends the note and the remembered folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/engine/engine_harness.h"
#include "tests/engine/leftover_runs.h"
#include "tests/engine/local_tree.h"
#include "tests/kit/conformance/contract_doubles.h"
#include "tests/kit/fileservers/loopback_dav_server.h"
#include "tests/kit/fileservers/test_account.h"
#include "tests/kit/read_file.h"
#include "tests/kit/relay/ftp_reply_cut.h"
#include "tests/kit/relay/http_reply_cut.h"
#include "tests/kit/relay/tcp_relay.h"
#include "tests/plugins_ftp/ftp_test_support.h"
#include "tests/plugins_webdav/webdav_test_support.h"

namespace {

constexpr uint64_t kFileSize = 256 << 10;

// `url` with the port `from` made `to` ("http://127.0.0.1:<from>/...").
std::string ThroughPort(std::string url, int from, int to) {
  const std::string port = ":" + std::to_string(from);
  const size_t at = url.find(port);
  if (at != std::string::npos) url.replace(at, port.size(), ":" + std::to_string(to));
  return url;
}

// The server the sync writes into, as the test sees it on its disk. The
// sync's target root is a fresh folder there; the file goes into its "d".
class Server {
 public:
  virtual ~Server() = default;
  // Empty once started; else why it cannot run here.
  virtual std::string Start() = 0;
  virtual int Port() const = 0;
  virtual Protocol *Plugin(ProtocolRegistry &registry) const = 0;
  // The profile side, the server reached on `port`.
  virtual std::string Side(int port) const = 0;
  // Ends the relay right after the server's answer that the upload's
  // temporary is stored.
  virtual TcpRelay::Watching CutAfterStored() const = 0;
  // The target root's folder "d" on the server's disk.
  virtual std::string Disk() const = 0;
};

class Nginx final : public Server {
 public:
  std::string Start() override {
    std::string why;
    try {
      server_ = SharedServer<NginxDavServer>(&why);
    } catch (const std::exception &e) {
      return std::string("nginx did not start: ") + e.what();
    }
    if (!server_) return why;
    DavObject maker = NewDavObject();
    if (maker->Connect(nullptr, DavAuth(server_->Url(), server_->User(), server_->Password()).c_str()) != 0)
      return "cannot sign in to nginx";
    root_.filename = "lost " + NewGuid().substr(1, 8);
    if (maker->CreateDirectoryW("", &root_, nullptr) != 0) return "cannot make the target root";
    return "";
  }
  int Port() const override { return server_->Port(); }
  Protocol *Plugin(ProtocolRegistry &registry) const override { return registry.Find("dav"); }
  std::string Side(int port) const override {
    return SideJson("dav", root_.id, "",
                    DavAuth(ThroughPort(server_->Url(), server_->Port(), port), server_->User(),
                            server_->Password()));
  }
  TcpRelay::Watching CutAfterStored() const override {
    return CutAfterHttpReply(
        [](const std::string &method, const std::string &target) {
          return method == "PUT" && IsOurTemporary(target);
        },
        201);
  }
  std::string Disk() const override { return server_->Folder() + root_.id + "/d"; }

 private:
  NginxDavServer *server_ = nullptr;
  _FS_FILE_V2 root_;
};

// An FTP server of the kit ("pure-ftpd", "vsftpd"), plain FTP.
class Ftpd final : public Server {
 public:
  explicit Ftpd(const char *name) : name_(name) {}
  std::string Start() override {
    if (!RunningAsRoot()) return "the FTP servers are started as root only";
    server_ = SharedFtpServerNamed(name_);
    if (!server_) return name_ + " did not start";
    root_ = "/lost-" + NewGuid().substr(1, 8);
    std::filesystem::create_directory(server_->home() + root_);
    if (!GiveToAccount(server_->home() + root_, server_->account())) return "cannot give the root";
    return "";
  }
  int Port() const override { return server_->port(); }
  Protocol *Plugin(ProtocolRegistry &registry) const override {
    return registry.Find("ftp;ftps;ad_ftp");
  }
  std::string Side(int port) const override {
    return SideJson("ftp;ftps;ad_ftp", root_, "",
                    FtpAuth(ThroughPort(server_->Url(), server_->port(), port),
                            server_->account().name, server_->account().password));
  }
  TcpRelay::Watching CutAfterStored() const override {
    return CutAfterFtpReply(
        [](const std::string &verb, const std::string &argument) {
          return verb == "RNFR" && IsOurTemporary(argument);
        },
        350);
  }
  std::string Disk() const override { return server_->home() + root_ + "/d"; }

 private:
  const std::string name_;
  FtpServerBase *server_ = nullptr;
  std::string root_;
};

struct ServerCase {
  const char *name;
  std::unique_ptr<Server> (*make)();
};
void PrintTo(const ServerCase &c, std::ostream *os) { *os << c.name; }

class LostAfterStored : public ::testing::TestWithParam<ServerCase>, protected LeftoverRuns {
 protected:
  void SetUp() override {
    server = GetParam().make();
    const std::string why = server->Start();
    if (!why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(LoadPlugins() && server->Plugin(registry)) << "plug-ins missing in QF_BIN_DIR";
    WriteFile(src + "/d/new.bin", PatternBytes(kFileSize, 5), 1600000000);
  }

  // The profile from the local folder into the server reached on `port`,
  // one worker.
  std::shared_ptr<_SYNCOBJ> ProfileThrough(int port) {
    return MakeProfile(pebblefold, server->Plugin(registry),
                       "{\"name\":\"lost after stored\",\"from\":" + SideJson("pebblefold", src) +
                           ",\"to\":" + server->Side(port) +
                           ",\"strategy\":{\"burst\":false,\"thread\":1}}");
  }

  // Names of our temporaries in "d" on the server's disk.
  std::vector<std::string> Temporaries() {
    std::vector<std::string> found;
    std::error_code none;
    for (const auto &entry : std::filesystem::directory_iterator(server->Disk(), none))
      if (IsOurTemporary(entry.path().filename().string())) found.push_back(entry.path().filename());
    return found;
  }

  std::unique_ptr<Server> server;
};

TEST_P(LostAfterStored, TheTemporaryIsNotedAndGoesOnceStale) {
  std::shared_ptr<_SYNCOBJ> profile;
  int port = 0;
  {
    RelayThread cut(0, server->Port(), server->CutAfterStored());
    port = cut.Port();
    profile = ProfileThrough(port);
    const RunResult first = RunEngine(profile, window, services);
    ASSERT_TRUE(cut.Ended()) << "the relay saw no answer that the temporary was stored" << log.Text();
    EXPECT_FALSE(first.outcome.Success()) << "the file cannot be copied with the server gone";
  }
  EXPECT_FALSE(std::filesystem::exists(server->Disk() + "/new.bin"));
  const std::vector<std::string> left = Temporaries();
  ASSERT_EQ(left.size(), 1u) << "the temporary stored before the connection was lost";
  // A note of the attempt whose temporary is there (the retries, refused
  // by the relay's port, may have theirs too).
  bool notedLeft = false;
  for (const auto &[folder, note] : Notes(*profile)) {
    EXPECT_EQ(folder, "/d") << note;
    EXPECT_EQ(note.rfind("cut% ", 0), 0u) << note;
    notedLeft = notedLeft || note.find("/d/" + left[0]) != std::string::npos;
  }
  EXPECT_TRUE(notedLeft) << "no note of the attempt whose temporary is on the server" << log.Text();
  EXPECT_EQ(Remembered(*profile), std::vector<std::string>{"/d"});

  // The server reached again: the file is copied, and the young temporary
  // stays, said in the run's row.
  RelayThread back(port, server->Port());
  EXPECT_TRUE(RunLeavingTemporaries(profile, 1)) << "the temporary stays unsaid" << log.Text();
  EXPECT_TRUE(ReadFile(server->Disk() + "/new.bin") == PatternBytes(kFileSize, 5));

  // Minutes later, nothing changed: the temporary goes from the server's
  // disk, and the note and the folder with it.
  {
    StaleAtOnce later;
    RunOk(profile, 0);
  }
  EXPECT_TRUE(Temporaries().empty()) << "the temporary stays on the server's disk" << log.Text();
  EXPECT_TRUE(Notes(*profile).empty());
  EXPECT_TRUE(Remembered(*profile).empty());
  RunOk(profile, 0);
  EXPECT_TRUE(Temporaries().empty());
  EXPECT_TRUE(ReadFile(server->Disk() + "/new.bin") == PatternBytes(kFileSize, 5));
}

INSTANTIATE_TEST_SUITE_P(
    Servers, LostAfterStored,
    ::testing::Values(ServerCase{"Nginx", [] { return std::unique_ptr<Server>(new Nginx); }},
                      ServerCase{"PureFtpd",
                                 [] { return std::unique_ptr<Server>(new Ftpd("pure-ftpd")); }},
                      ServerCase{"Vsftpd",
                                 [] { return std::unique_ptr<Server>(new Ftpd("vsftpd")); }}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
