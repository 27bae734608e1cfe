// What one read of a whole file costs on an FTP control connection, against
// the fake FTP server: the passive-mode command and RETR, on the connection
// of the sign-in, with no size query and no mode change of our own per file.
#include <gtest/gtest.h>

#include "plugins/frame/frame_log.h"
#include "tests/kit/conformance/conformance_support.h"
#include "tests/kit/conformance/contract_doubles.h"
#include "tests/kit/fakeftp/fake_ftp_server.h"
#include "tests/kit/memory_logger.h"
#include "tests/plugins_ftp/ftp_test_support.h"

namespace {

TEST(ReadCommands, WholeFilesOneAfterAnotherShareTheConnectionAndItsModes) {
  MemoryLogger log;
  SetFrameLogger(&log);
  FakeFtpServer server;
  constexpr int kFiles = 5;
  for (int i = 0; i < kFiles; ++i)
    server.PutFile("/f" + std::to_string(i) + ".bin", PatternBytes(1000 + i * 70000, i));
  ProtocolHolder o = NewFtpObject(false);
  ASSERT_EQ(0, o->Connect(nullptr, FtpAuth(server.Url(), "tester", "secret").c_str()));
  RecordingFileList list;
  ASSERT_EQ(0, o->GetFileList("/", &list, nullptr));  // a listing between: ASCII mode
  server.ClearCommands();
  for (int i = 0; i < kFiles; ++i) {
    std::string bytes;
    const std::string id = "/f" + std::to_string(i) + ".bin";
    EXPECT_EQ(0, conformance::ReadBytes(o.get(), id, 0, 1000 + i * 70000, &bytes)) << id;
    EXPECT_TRUE(bytes == PatternBytes(1000 + i * 70000, i)) << id;
  }
  EXPECT_EQ(kFiles, server.CountCommands("RETR"));
  EXPECT_EQ(0, server.CountCommands("USER")) << "every read on the connection of the sign-in";
  EXPECT_EQ(0, server.CountCommands("SIZE")) << "the read counts the bytes itself";
  EXPECT_EQ(1, server.CountCommands("TYPE I")) << "binary mode is set once, after the listing";
  EXPECT_EQ(0, server.CountCommands("ABOR"));
  o.reset();
  SetFrameLogger(nullptr);
}

}  // namespace
