// Copies from the servers: reads of whole files keep their connections, so a
// run of many files costs the sign-ins of the pool's connections only (the
// server's own log counts them), also when more reads than before run at
// once now and then, and reads of any part of a file deliver exactly that
// part.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "plugins/frame/frame_log.h"
#include "tests/kit/conformance/conformance_support.h"
#include "tests/kit/conformance/contract_doubles.h"
#include "tests/kit/memory_logger.h"
#include "tests/kit/temp_dir.h"
#include "tests/plugins_ftp/ftp_test_support.h"

namespace {

using conformance::ReadBytes;

// Holds each read at its first block until `parties` reads hold one, so that
// many connections are lent at once.
class Gate {
 public:
  explicit Gate(int parties) : parties_(parties) {}
  void Arrive() {
    std::unique_lock<std::mutex> lock(mutex_);
    ++arrived_;
    ready_.notify_all();
    // Bounded only so that a plug-in that serialised its reads fails the
    // count below instead of hanging the test.
    ready_.wait_for(lock, std::chrono::seconds(60), [&] { return arrived_ >= parties_; });
  }

 private:
  const int parties_;
  int arrived_ = 0;
  std::mutex mutex_;
  std::condition_variable ready_;
};

class GatedSink final : public IFetchCallback {
 public:
  explicit GatedSink(Gate *gate) : gate_(gate) {}
  int OnData(uint64_t, const void *data, uint32_t len, uint32_t *written) override {
    if (gate_) std::exchange(gate_, nullptr)->Arrive();
    bytes.append(static_cast<const char *>(data), len);
    if (written) *written = len;
    return 0;
  }
  std::string bytes;

 private:
  Gate *gate_;
};

// One way to reach a server and count its sign-ins.
struct ReadServer {
  const char *name;
  const char *scheme;  // of the URL the user enters
  bool sftp;
};

constexpr int kReadFiles = 300;
constexpr int kReadWorkers = 4;

class ServerReads : public ::testing::TestWithParam<ReadServer> {
 protected:
  void SetUp() override {
    if (!RunningAsRoot()) GTEST_SKIP() << "proftpd and sshd are started as root only";
    SetFrameLogger(&log);
    const ReadServer &kind = GetParam();
    object = NewFtpObject(kind.sftp);
    if (kind.sftp) {
      SshdServer *server = SharedSshd();
      ASSERT_NE(server, nullptr);
      disk = server->home();
      account = server->account();
      signIns = [server] { return server->SignIns(); };
      auth = SftpAuth(server->Url() + server->home(), account.name, account.password);
      object->SetOpt("known_hosts", (knownHosts / "known_hosts").c_str());
    } else {
      ProftpdServer *server = SharedProftpd();
      ASSERT_NE(server, nullptr);
      disk = server->home();
      account = server->account();
      signIns = [server] { return server->SignIns(); };
      auth = FtpAuth(server->Url(kind.scheme), account.name, account.password);
      object->SetOpt("ca_file", server->caFile().c_str());
    }
    folderId = "/" + conformance::UniqueName("reads");
    std::filesystem::create_directory(disk + folderId);
  }
  void TearDown() override {
    object.reset();
    SetFrameLogger(nullptr);
  }

  // A file of the server's, written on its disk; its id.
  std::string PutFile(const std::string &name, const std::string &bytes) {
    std::ofstream(disk + folderId + "/" + name, std::ios::binary) << bytes;
    return folderId + "/" + name;
  }

  // Reads kReadFiles files of the server's on kReadWorkers threads at once,
  // as the engine's workers do, each whole from offset 0: through the
  // host's pipe (`asTheHost`: told the file's length) or a plain sink. The
  // sign-ins it cost; a failure for each file that did not come whole.
  int ReadManyFiles(bool asTheHost) {
    std::vector<std::string> ids, contents;
    for (int i = 0; i < kReadFiles; ++i) {
      // Sizes from one byte to a few data blocks, one of them beyond a chunk.
      contents.push_back(PatternBytes(i == 7 ? 200000 : 1 + (i * 37) % 3000, i));
      ids.push_back(PutFile("f" + std::to_string(i) + ".bin", contents.back()));
    }
    EXPECT_TRUE(GiveToAccount(disk + folderId, account));
    const int before = signIns();
    EXPECT_EQ(0, object->Connect(nullptr, auth.c_str()));

    // The engine's workers: each reads whole files, one after another.
    std::vector<std::thread> workers;
    std::vector<int> failures(kReadWorkers, 0);
    for (int w = 0; w < kReadWorkers; ++w) {
      workers.emplace_back([&, w] {
        for (int i = w; i < kReadFiles; i += kReadWorkers) {
          std::string bytes;
          int rc;
          if (asTheHost) {
            WholeFileSink sink;
            rc = object->Read(ids[i].c_str(), 0, contents[i].size(), MakeHandle(FS_STATE_DOWNLOAD), &sink,
                              nullptr);
            bytes = sink.Bytes();
          } else {
            rc = ReadBytes(object.get(), ids[i], 0, contents[i].size(), &bytes);
          }
          if (rc != 0 || bytes != contents[i]) ++failures[w];
        }
      });
    }
    for (std::thread &t : workers) t.join();
    for (int w = 0; w < kReadWorkers; ++w) EXPECT_EQ(0, failures[w]) << "worker " << w;
    const int used = signIns() - before;
    std::printf("%s: %d sign-ins for %d files read %s\n", GetParam().name, used, kReadFiles,
                asTheHost ? "as the host reads them" : "as ranges");
    return used;
  }

  MemoryLogger log;
  TempDir knownHosts;
  TestAccount account;
  std::string disk, auth, folderId;
  std::function<int()> signIns;
  ProtocolHolder object;
};

TEST_P(ServerReads, ManyWholeFilesCostTheSignInsOfThePoolOnly) {
  // The pool opens a connection per worker at most, and a few more.
  const int used = ReadManyFiles(false);
  EXPECT_GE(used, 1);
  EXPECT_LE(used, kReadWorkers + 4) << used << " sign-ins for " << kReadFiles << " files";
}

// As the host reads them (on SFTP through the connection's own SFTP
// session: a connection made for such reads signs in with it alone).
TEST_P(ServerReads, ManyFilesReadAsTheHostReadsThemCostTheSignInsOfThePoolOnly) {
  const int used = ReadManyFiles(true);
  EXPECT_GE(used, 1);
  EXPECT_LE(used, kReadWorkers + 4) << used << " sign-ins for " << kReadFiles << " files";
}


TEST_P(ServerReads, BurstsOfReadsAtOnceReuseTheConnectionsOfTheFirst) {
  constexpr int kAtOnce = 8;
  constexpr int kBursts = 5;
  const std::string bytes = PatternBytes(300000, 5);
  const std::string id = PutFile("burst.bin", bytes);
  ASSERT_TRUE(GiveToAccount(disk + folderId, account));
  const int before = signIns();
  ASSERT_EQ(0, object->Connect(nullptr, auth.c_str()));
  for (int burst = 0; burst < kBursts; ++burst) {
    Gate gate(kAtOnce);
    std::vector<std::thread> readers;
    std::vector<int> wrong(kAtOnce, 0);
    for (int r = 0; r < kAtOnce; ++r) {
      readers.emplace_back([&, r] {
        GatedSink sink(&gate);
        const int rc = object->Read(id.c_str(), 0, bytes.size(), MakeHandle(FS_STATE_DOWNLOAD),
                                    &sink, nullptr);
        wrong[r] = rc != 0 || sink.bytes != bytes;
      });
    }
    for (std::thread &t : readers) t.join();
    for (int r = 0; r < kAtOnce; ++r) EXPECT_EQ(0, wrong[r]) << "burst " << burst << " read " << r;
  }
  // The connections of the first burst serve the later ones.
  const int used = signIns() - before;
  EXPECT_LE(used, kAtOnce) << used << " sign-ins for " << kBursts << " bursts of " << kAtOnce;
}

TEST_P(ServerReads, ReadsOfAnyPartDeliverExactlyThatPart) {
  const std::string bytes = PatternBytes(200000, 3);
  const std::string id = PutFile("part.bin", bytes);
  ASSERT_TRUE(GiveToAccount(disk + folderId, account));
  ASSERT_EQ(0, object->Connect(nullptr, auth.c_str()));
  struct Part {
    uint64_t offset, length;
  };
  const uint64_t size = bytes.size();
  const Part parts[] = {
      {0, size},                 // the whole file
      {0, 1000},                 // its start: the transfer stops early
      {100, 50},                 // from its middle
      {70000, 65536 + 10},       // across a chunk's end
      {size - 10, 10},           // its last bytes
      {1000, size - 1000},       // from an offset to its end
      {0, size},                 // whole again after the early stops
  };
  for (const Part &p : parts) {
    std::string read;
    EXPECT_EQ(0, ReadBytes(object.get(), id, p.offset, p.length, &read))
        << p.offset << "+" << p.length;
    EXPECT_TRUE(read == bytes.substr(p.offset, p.length))
        << p.offset << "+" << p.length << ": " << read.size() << " bytes";
  }
  // Past the end there is nothing to read: a failure, never an empty success.
  std::string none;
  EXPECT_NE(0, ReadBytes(object.get(), id, size + 5, 10, &none));
  EXPECT_TRUE(none.empty());
}

INSTANTIATE_TEST_SUITE_P(Servers, ServerReads,
                         ::testing::Values(ReadServer{"proftpd", "ftp", false},
                                           ReadServer{"proftpd_explicit_tls", "ftps", false},
                                           ReadServer{"sshd", "sftp", true}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
