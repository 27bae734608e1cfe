// The real program: its command line and exit codes, the settings it writes,
// one instance per user with the second start handing over "show" and "quit",
// and a lock and socket left by a killed instance.
#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/kit/fakeaccount/fake_account_server.h"
#include "tests/kit/read_file.h"
#include "tests/kit/xdg_sandbox.h"

extern char **environ;

namespace {

// Polls until the condition holds; false after 60 s (a failure, not a timing).
bool WaitUntil(const std::function<bool()> &condition) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

bool Exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// The permission bits of a name itself (a link is not followed); -1 when missing.
int Mode(const std::string &path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

// Every name in a folder, without "." and "..".
std::vector<std::string> Names(const std::string &folder) {
  std::vector<std::string> names;
  if (DIR *dir = opendir(folder.c_str())) {
    while (dirent *entry = readdir(dir))
      if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
        names.push_back(entry->d_name);
    closedir(dir);
  }
  return names;
}

// One user's world: XDG folders, the settings file and the log folder of the program.
class World {
 public:
  World() { mkdir((sandbox_.Config() + "/Tarvok Inc").c_str(), 0700); }
  std::string SettingsFolder() const { return sandbox_.Config() + "/Tarvok Inc"; }
  std::string SettingsFile() const { return SettingsFolder() + "/Quillfern.conf"; }
  std::string DataFolder() const { return sandbox_.Data() + "/Tarvok Inc/Quillfern"; }
  std::string LogFolder() const { return sandbox_.Data() + "/Tarvok Inc/Quillfern/log"; }
  std::string Channel() const { return sandbox_.Runtime() + "/quillfern.channel"; }
  void WriteSettings(const std::string &text) { std::ofstream(SettingsFile()) << text; }
  std::string Settings() const { return ReadFileText(SettingsFile()); }
  // Every log line written so far.
  std::string Log() const {
    std::string text;
    if (DIR *dir = opendir(LogFolder().c_str())) {
      while (dirent *entry = readdir(dir))
        if (entry->d_name[0] != '.') text += ReadFileText(LogFolder() + "/" + entry->d_name);
      closedir(dir);
    }
    return text;
  }
  size_t LogCount(const std::string &needle) const {
    const std::string log = Log();
    size_t count = 0;
    for (size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1)) ++count;
    return count;
  }

 private:
  XdgSandbox sandbox_;
};

// A run of the program with the arguments, in this process's environment.
class Program {
 public:
  explicit Program(const std::vector<std::string> &arguments) {
    std::vector<std::string> args = {QF_PROGRAM};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Its sign-in page, when it asks for one, loads without a window.
    setenv("QF_BROWSER", "headless", 1);
    // What its web views need as root it arranges itself.
    unsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    if (posix_spawn(&pid_, QF_PROGRAM, nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
  }
  ~Program() {
    if (pid_ > 0 && !done_) {
      kill(pid_, SIGKILL);
      Wait();
    }
  }
  // The exit code (-1 shows as 255), or 1000 + the signal that ended it.
  int Wait() {
    if (done_) return result_;
    int status = 0;
    if (pid_ <= 0 || waitpid(pid_, &status, 0) != pid_) return -999;
    done_ = true;
    result_ = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    return result_;
  }
  bool Ended() {
    if (done_) return true;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
    done_ = true;
    result_ = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    return true;
  }
  void Signal(int sig) { kill(pid_, sig); }

 private:
  pid_t pid_ = -1;
  bool done_ = false;
  int result_ = 0;
};

int RunToEnd(const std::vector<std::string> &arguments) { return Program(arguments).Wait(); }

TEST(Program, CommandLinesThatEndAtOnce) {
  FakeAccountServer server;
  FakeHttpServer gone;
  const std::string unreachable = gone.Url();
  gone.Stop();
  struct Case {
    std::vector<std::string> arguments;
    std::string apiServer;
    int exitCode;
  } cases[] = {
      {{"a", "b"}, server.BaseUrl(), 255},
      {{"--tray", "--quit"}, server.BaseUrl(), 255},
      {{"--quit"}, server.BaseUrl(), 0},
      {{"--QUIT"}, server.BaseUrl(), 0},
      {{"--register"}, server.BaseUrl(), 0},
      {{"--Register"}, unreachable, 1},
  };
  for (const Case &c : cases) {
    World world;
    world.WriteSettings("[QuillfernAccess]\nAPIServer=" + c.apiServer + "\n");
    std::string line;
    for (const std::string &a : c.arguments) line += a + " ";
    EXPECT_EQ(RunToEnd(c.arguments), c.exitCode) << line;
    EXPECT_FALSE(Exists(world.LogFolder())) << line << ": nothing was started";
    EXPECT_EQ(world.Settings().find("[settings]"), std::string::npos) << line;
  }
}

TEST(Program, OneInstanceTakesShowAndQuitFromLaterStarts) {
  FakeAccountServer server;
  World world;
  world.WriteSettings("[QuillfernAccess]\nAPIServer=" + server.BaseUrl() +
                      "\n\n[settings]\nloglevel=0\ndownloadspeed=512\n");
  Program first({"--tray"});
  ASSERT_TRUE(WaitUntil([&] { return world.LogCount("[QUILLFERN ] Start 1.1.146") == 1 || first.Ended(); }));
  ASSERT_FALSE(first.Ended()) << "the first instance ended early: " << first.Wait();
  ASSERT_TRUE(Exists(world.Channel()));

  // Absent values get their defaults; present ones stay.
  const std::string settings = world.Settings();
  for (const char *line : {"loglevel=0", "downloadspeed=512", "uploadspeed=2000", "limitdownload=false",
                           "limitupload=false"})
    EXPECT_NE(settings.find(line), std::string::npos) << line << " in\n" << settings;

  EXPECT_EQ(RunToEnd({}), 0);
  EXPECT_EQ(RunToEnd({"--TRAY"}), 0);
  EXPECT_TRUE(WaitUntil([&] { return world.LogCount("Instance channel: show") == 2; })) << world.Log();
  EXPECT_EQ(world.LogCount("[QUILLFERN ] Start"), 1u) << "later starts start nothing of their own";
  // As root, web views run without Chromium's sandbox, which cannot run as
  // root and would end the program with the first one.
  if (geteuid() == 0) {
    EXPECT_EQ(world.LogCount("Running as root: web pages are shown without Chromium's sandbox"), 1u)
        << world.Log();
  }

  EXPECT_EQ(RunToEnd({"--quit"}), 0);
  EXPECT_TRUE(WaitUntil([&] { return world.LogCount("Instance channel: quit") == 1; })) << world.Log();
  // The main window quits the program; shutdown saves its geometry and closes the log.
  EXPECT_EQ(first.Wait(), 0);
  EXPECT_EQ(world.LogCount("[QUILLFERN ] Quit"), 1u);
  EXPECT_NE(world.Settings().find("\ngeometry="), std::string::npos) << world.Settings();
  EXPECT_FALSE(Exists(world.Channel())) << "the channel goes with the instance";
}

// The program's folders are 0700 and every file it keeps there 0600, with the
// everyday umask 022; what an older version left readable is tightened.
TEST(Program, ItsFoldersAndFilesAreTheUsersAlone) {
  const mode_t before = umask(022);
  struct Restore {
    mode_t mask;
    ~Restore() { umask(mask); }
  } restore{before};
  FakeAccountServer server;
  World world;
  world.WriteSettings("[QuillfernAccess]\nAPIServer=" + server.BaseUrl() + "\n");
  ASSERT_EQ(chmod(world.SettingsFolder().c_str(), 0755), 0);
  ASSERT_EQ(chmod(world.SettingsFile().c_str(), 0644), 0);
  Program first({"--tray"});
  ASSERT_TRUE(WaitUntil([&] {
    return (world.LogCount("[QUILLFERN ] Start") == 1 && Exists(world.DataFolder() + "/Quillfern.dat")) ||
           first.Ended();
  }));
  ASSERT_FALSE(first.Ended());
  EXPECT_EQ(RunToEnd({"--quit"}), 0);
  EXPECT_EQ(first.Wait(), 0);

  EXPECT_EQ(Mode(world.SettingsFolder()), 0700);
  EXPECT_EQ(Mode(world.DataFolder()), 0700);
  EXPECT_EQ(Mode(world.LogFolder()), 0700);
  // Rewritten at quit (the window's geometry), still private.
  EXPECT_NE(world.Settings().find("\ngeometry="), std::string::npos);
  for (const std::string &folder : {world.SettingsFolder(), world.DataFolder(), world.LogFolder()}) {
    for (const std::string &name : Names(folder)) {
      const std::string path = folder + "/" + name;
      if (path == world.LogFolder() || path == world.DataFolder() + "/log") continue;
      EXPECT_EQ(Mode(path), 0600) << path;
    }
  }
  EXPECT_FALSE(Names(world.LogFolder()).empty());
}

TEST(Program, InstanceKilledWithoutCleanUpDoesNotBlockTheNext) {
  FakeAccountServer server;
  World world;
  world.WriteSettings("[QuillfernAccess]\nAPIServer=" + server.BaseUrl() + "\n");
  {
    Program killed({"--tray"});
    ASSERT_TRUE(WaitUntil([&] { return world.LogCount("[QUILLFERN ] Start") == 1 || killed.Ended(); }));
    ASSERT_FALSE(killed.Ended());
    killed.Signal(SIGKILL);
    EXPECT_EQ(killed.Wait(), 1000 + SIGKILL);
  }
  ASSERT_TRUE(Exists(world.Channel())) << "the killed instance left its socket behind";

  Program next({"--tray"});
  ASSERT_TRUE(WaitUntil([&] { return world.LogCount("[QUILLFERN ] Start") == 2 || next.Ended(); }));
  ASSERT_FALSE(next.Ended());
  EXPECT_EQ(RunToEnd({}), 0);
  EXPECT_TRUE(WaitUntil([&] { return world.LogCount("Instance channel: show") == 1; })) << world.Log();
  next.Signal(SIGTERM);
  next.Wait();
}

}  // namespace
