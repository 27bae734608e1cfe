#include <gtest/gtest.h>
#include <sys/stat.h>

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/write_log.h"
#include "platform/logger/file_logger.h"
#include "contract/ilogger.h"
#include "tests/kit/secret_texts.h"
#include "tests/kit/temp_dir.h"

namespace {

std::vector<std::string> FilesIn(const std::string &dir) {
  std::vector<std::string> names;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

std::string ReadAll(const std::string &path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

TEST(LoggerLibrary, WritesWholeLinesToAPrivateDailyFile) {
  TempDir tmp;
  const std::string dir = tmp / "app/log";
  ASSERT_EQ(InitLogger(dir.c_str()), 0);
  ILogger *log = nullptr;
  ASSERT_EQ(GetLogger(2, "quillfern", 2, &log), 0);
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(log->GetLevelMask() & 1, 0) << "level 2 writes no DEBUG lines";

  WriteLog(log, LOG_DEBUG, "[QUILLFERN ] hidden %d", 1);
  WriteLog(log, LOG_MESSAGE, "[QUILLFERN ] shown %s", "text with %s inside");
  log->SetLevel(1);
  EXPECT_EQ(log->GetLevelMask() & 1, 1);
  WriteLog(log, LOG_DEBUG, "[QUILLFERN ] now shown");

  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([log, t] {
      for (int i = 0; i < 200; ++i) WriteLog(log, LOG_ERROR, "[QUILLFERN ] thread %d line %d end", t, i);
    });
  for (auto &th : threads) th.join();

  const auto files = FilesIn(dir);
  ASSERT_EQ(files.size(), 1u);
  const std::string path = dir + "/" + files[0];
  struct stat st;
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const std::string text = ReadAll(path);
  EXPECT_EQ(text.find("hidden"), std::string::npos);
  EXPECT_NE(text.find("shown text with %s inside"), std::string::npos);
  EXPECT_NE(text.find("now shown"), std::string::npos);
  std::istringstream lines(text);
  std::string line;
  int threadLines = 0;
  while (std::getline(lines, line)) {
    if (line.find("thread ") == std::string::npos) continue;
    ++threadLines;
    EXPECT_EQ(line.substr(line.size() - 4), " end") << line;
  }
  EXPECT_EQ(threadLines, 1600);
  ReleaseLogger("quillfern");
}

// Whatever text a caller passes, the file holds no secret: the logger masks
// every line, so no caller can forget to.
TEST(LoggerLibrary, NoSecretReachesTheFile) {
  TempDir tmp;
  const std::string dir = tmp / "log";
  ASSERT_EQ(InitLogger(dir.c_str()), 0);
  ILogger *log = nullptr;
  ASSERT_EQ(GetLogger(2, "secrets", 1, &log), 0);
  WriteLog(log, LOG_ERROR, "[PROTOCOL  ] %s failed(%d) : %s : %s", "Op", 401,
           "https://h/o?X-Amz-Signature=SIG1&temp_url_sig=SIG2", "{\"access_token\":\"TOK1\"}");
  WriteLog(log, LOG_ERROR, "[QUILLFERN ] %s", "401 Unauthorized: Authorization: Bearer TOK2");
  const auto files = FilesIn(dir);
  ASSERT_EQ(files.size(), 1u);
  const std::string text = ReadAll(dir + "/" + files[0]);
  for (const char *secret : {"SIG1", "SIG2", "TOK1", "TOK2"})
    EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in: " << text;
  EXPECT_NE(text.find("Op failed(401) : https://h/o?X-Amz-Signature=***"), std::string::npos) << text;
  EXPECT_NE(text.find("401 Unauthorized: Authorization: ***"), std::string::npos) << text;
  ReleaseLogger("secrets");
}

// Each text of the table written as a log line reaches the file as masking
// leaves it: a secret's value masked, the rest of the line whole.
TEST(LoggerLibrary, LinesMaskEverySecretFormAndKeepOtherTextsWhole) {
  TempDir tmp;
  const std::string dir = tmp / "log";
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  FileLogger logger(dir, "table", 1, 1 << 20, 1);
  for (const SecretText &c : SecretTexts()) WriteLog(&logger, LOG_ERROR, "%s", c.in);
  const auto files = FilesIn(dir);
  ASSERT_EQ(files.size(), 1u);
  const std::string text = ReadAll(dir + "/" + files[0]);
  // Each entry: "YYYY-MM-DD HH:MM:SS.mmm ERROR    " and the text, its line
  // ends at the end dropped.
  constexpr size_t kStamp = 24;
  size_t at = 0;
  for (const SecretText &c : SecretTexts()) {
    std::string shown = c.out;
    while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r')) shown.pop_back();
    const std::string entry = "ERROR    " + shown + "\n";
    ASSERT_LE(at + kStamp, text.size()) << c.in;
    ASSERT_EQ(text.substr(at + kStamp, entry.size()), entry) << c.in;
    at += kStamp + entry.size();
  }
  EXPECT_EQ(at, text.size());
}

TEST(LoggerLibrary, RefusesBadArgumentsAndNullLoggerIsSilent) {
  ILogger *log = nullptr;
  EXPECT_NE(GetLogger(2, nullptr, 1, &log), 0);
  EXPECT_NE(InitLogger(nullptr), 0);
  WriteLog(nullptr, LOG_ERROR, "nothing %d", 1);  // must not crash
}

TEST(FileLogger, LevelMasks) {
  EXPECT_EQ(FileLogger::MaskForLevel(1), 0x1F);
  EXPECT_EQ(FileLogger::MaskForLevel(2), 0x1E);
  EXPECT_EQ(FileLogger::MaskForLevel(5), 0x10);
  EXPECT_EQ(FileLogger::MaskForLevel(0), 0x1F);
  EXPECT_EQ(FileLogger::MaskForLevel(9), 0x10);
}

// A file that would pass its limit is rotated: the current file and the kept
// ones hold the latest lines, whole and in order, and every file stays 0600.
TEST(FileLogger, RotatesAtItsSizeAndKeepsAFewOldFiles) {
  TempDir tmp;
  const std::string dir = tmp / "log";
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  constexpr off_t kLimit = 1000;
  FileLogger logger(dir, "quillfern", 1, kLimit, 2);
  const std::string big(1500, 'x');  // longer than the limit: a file of its own
  for (int i = 0; i < 60; ++i) {
    if (i == 20)
      WriteLog(&logger, LOG_MESSAGE, "[QUILLFERN ] %s", big.c_str());
    else
      WriteLog(&logger, LOG_MESSAGE, "[QUILLFERN ] line %03d of the run", i);
    if (i == 21) {  // the long line was rotated out alone by the next one
      std::string rotated;
      for (const std::string &name : FilesIn(dir))
        if (name.size() > 2 && name.compare(name.size() - 2, 2, ".1") == 0) rotated = ReadAll(dir + "/" + name);
      EXPECT_NE(rotated.find(big), std::string::npos);
      EXPECT_EQ(std::count(rotated.begin(), rotated.end(), '\n'), 1);
    }
  }

  auto files = FilesIn(dir);
  std::sort(files.begin(), files.end());
  ASSERT_EQ(files.size(), 3u) << "the current file and two old ones";
  const std::string current = files[0];
  ASSERT_EQ(current.size(), std::string("quillfern_YYYYMMDD.log").size()) << current;
  EXPECT_EQ(files[1], current + ".1");
  EXPECT_EQ(files[2], current + ".2");

  std::string joined;
  for (const std::string &name : {files[2], files[1], files[0]}) {
    const std::string path = dir + "/" + name;
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    const std::string text = ReadAll(path);
    if (text.find(big) == std::string::npos) EXPECT_LE(st.st_size, kLimit) << name;
    joined += text;
  }
  // The lines kept end with the last one written and follow each other
  // without a gap; each is whole (time, level, text).
  std::istringstream lines(joined);
  std::string line;
  std::vector<int> numbers;
  while (std::getline(lines, line)) {
    ASSERT_EQ(line.substr(23, 22), " MESSAGE  [QUILLFERN ]") << line;
    int n = -1;
    if (sscanf(line.c_str() + 46, "line %d of the run", &n) == 1) numbers.push_back(n);
  }
  ASSERT_FALSE(numbers.empty());
  EXPECT_EQ(numbers.back(), 59);
  for (size_t i = 1; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], numbers[i - 1] + 1);
  EXPECT_EQ(joined.find(big), std::string::npos) << "the long line went out with the third-oldest file";
}
