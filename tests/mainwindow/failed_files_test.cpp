// Files a run failed to copy, as the window tells of them: the run's report
// shows each file's last outcome (a file copied on Retry is no failed row),
// and the "Sync error" box counts every failed file of the run, also those
// no transfer could be tried for, and every folder that could not be read,
// which Retry reads again.
#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>
#include <QTreeWidget>

#include <map>
#include <memory>
#include <vector>

#include "account/report/report.h"
#include "core/sync/sync_object.h"
#include "tests/engine/engine_harness.h"
#include "tests/engine/local_tree.h"
#include "tests/kit/file_override.h"
#include "tests/kit/memstore/memstore_control.h"
#include "tests/mainwindow/box_script.h"
#include "tests/mainwindow/window_fixture.h"

namespace {

class FailedFiles : public WindowTest {
 protected:
  void SetUp() override {
    // The window's plug-ins: pebblefold and the memstore test plug-in, under
    // the cloud drive's id its alias registers.
    for (const QString &library : {BinFolder() + "/libpebblefold.so",
                                   QString(qgetenv("QF_TEST_PLUGIN_DIR")) + "/libmemstore_alias.so"})
      QFile::link(library, QString::fromStdString(plugins.path()) + "/" + QFileInfo(library).fileName());
    from.Reset();
    from.AddFolder("/src");
    from.AddFile("/src/one.txt", "one");
    from.AddFile("/src/two.txt", "two");
    MakeFolder(dir / "dst");
  }
  // Memstore's /src into a local folder, two workers, with `filter`.
  std::string Profile(const std::string &filter = "") {
    const std::string source =
        SideJson("fennick_cloud_storage", "/src", "\"store\":\"" + from.store() + "\"");
    JsonObject profile(("{\"from\":" + source + ",\"to\":" + SideJson("pebblefold", dir / "dst") +
                        R"(,"name":"Failing","time":{"type":"manual"},)"
                        R"("strategy":{"burst":false,"thread":2}})")
                           .c_str());
    if (!filter.empty()) profile.Set("filter", filter);
    return AddProfile(profile.ToString());
  }
  // Runs the profile from "Sync Now" until the window is idle again.
  void Run(const std::string &guid) {
    Select({guid});
    window->OnSyncNow();
    ASSERT_TRUE(ProcessUntil([&] {
      return Finished(guid) && !window->IsBusy() && !window->CurrentRun();
    }, 120));
  }
  bool Finished(const std::string &guid) { return !FinishedStatus(guid).empty(); }
  std::string FinishedStatus(const std::string &guid) {
    const std::string id = window->Profile(guid)->id;
    for (const auto &report : server.StatusReports())
      if (std::to_string(report.itemId) == id && report.status.find("finished") != std::string::npos)
        return report.status;
    return "";
  }
  // The rows of the report the run showed: path -> reason; empty when none
  // was shown.
  std::map<QString, QString> ShownReport() {
    QCoreApplication::processEvents();
    std::map<QString, QString> rows;
    for (Report *report : window->findChildren<Report *>()) {
      if (!report->isVisible()) continue;
      for (int i = 0; i < report->Tree()->topLevelItemCount(); ++i)
        rows[report->Tree()->topLevelItem(i)->text(0)] = report->Tree()->topLevelItem(i)->text(1);
    }
    return rows;
  }
  TempDir plugins;
  memstore::Control from{"window-failed-files"};
};

TEST_F(FailedFiles, FilesCopiedOnRetryLeaveTheReport) {
  from.AddFile("/src/scratch.tmp", "left out");
  MakeWindow(QString::fromStdString(plugins.path()));
  const std::string guid = Profile("*.tmp");
  // Every attempt of the first pass fails (two files, four attempts each);
  // Retry copies both.
  from.FailReads(8);
  SignIn();
  BoxScript boxes({QMessageBox::Retry});
  Run(guid);
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_TRUE(boxes.Seen()[0].informative.startsWith("<p>2 file(s) did not sync correctly.</p>"))
      << boxes.Seen()[0].informative.toStdString();
  EXPECT_EQ(ReadFile(dir / "dst/one.txt"), "one");
  EXPECT_EQ(ReadFile(dir / "dst/two.txt"), "two");
  EXPECT_NE(FinishedStatus(guid).find("\"failed\":0"), std::string::npos) << FinishedStatus(guid);
  // The report still shows the filtered file, and no failed row.
  const std::map<QString, QString> rows = ShownReport();
  ASSERT_EQ(rows.size(), 1u) << (rows.empty() ? "" : rows.rbegin()->second.toStdString());
  EXPECT_EQ(rows.begin()->first, "/scratch.tmp");
  EXPECT_EQ(rows.begin()->second, "Filtered by *.tmp");
}

TEST_F(FailedFiles, TheSyncErrorBoxCountsFilesThatFailedWhileTheFoldersWereRead) {
  // A name that is not UTF-8 fails while the source folder is read; the two
  // other files fail at every read, on Retry too.
  from.AddFile("/src/bad\xff.txt", "bad");
  MakeWindow(QString::fromStdString(plugins.path()));
  const std::string guid = Profile();
  from.FailReads(1000000);
  SignIn();
  BoxScript boxes({QMessageBox::Retry, QMessageBox::Discard});
  Run(guid);
  ASSERT_EQ(boxes.Count(), 2u);
  for (const SeenBox &box : boxes.Seen()) {
    EXPECT_EQ(box.text, "Sync error");
    EXPECT_TRUE(box.informative.startsWith("<p>3 file(s) did not sync correctly.</p>"))
        << box.informative.toStdString();
    EXPECT_TRUE(box.informative.contains("bad")) << box.informative.toStdString();
  }
  // The run ends with the same count the box gave, after Retry as well.
  EXPECT_NE(FinishedStatus(guid).find("\"failed\":3"), std::string::npos) << FinishedStatus(guid);
  const std::map<QString, QString> rows = ShownReport();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_TRUE(rows.at("/one.txt").startsWith("Read failed : "));
  EXPECT_TRUE(rows.at("/two.txt").startsWith("Read failed : "));
}

// A local folder that the program, without root's override of the mode
// bits, cannot read: /baddir (mode 000) with a file in it, beside a file it
// cannot read (/secret.txt, mode 000) and one it can.
class UnreadFolders : public FailedFiles {
 protected:
  void SetUp() override {
    FailedFiles::SetUp();
    WriteFile(dir / "local/good.txt", "good");
    WriteFile(dir / "local/secret.txt", "secret");
    WriteFile(dir / "local/baddir/inner.txt", "inner");
    MakeFolder(dir / "copy");
    MakeFolder(dir / "probe");
    chmod((dir / "probe").c_str(), 0);
  }
  void TearDown() override {
    dropped.reset();
    Readable();
    chmod((dir / "probe").c_str(), 0700);
    FailedFiles::TearDown();
  }
  // The user makes everything readable again.
  void Readable() {
    chmod((dir / "local/baddir").c_str(), 0755);
    chmod((dir / "local/secret.txt").c_str(), 0644);
  }
  // Makes the `unreadable` names of the local folder mode 000, signs in to a
  // profile that copies the folder, and goes without root's override (the
  // run's threads start from this one); false when that cannot be done.
  bool Arrange(const std::vector<std::string> &unreadable) {
    for (const std::string &name : unreadable) chmod((dir / ("local/" + name)).c_str(), 0);
    MakeWindow();
    guid = AddProfile(LocalProfile("Unread", dir / "local", dir / "copy", R"({"type":"manual"})",
                                   R"("strategy":{"burst":false,"thread":2})"));
    SignIn();
    dropped = std::make_unique<FileOverrideDropped>();
    return dropped->Effective(dir / "probe");
  }
  std::string guid;
  std::unique_ptr<FileOverrideDropped> dropped;
};

TEST_F(UnreadFolders, TheSyncErrorBoxNamesAFolderThatCouldNotBeReadAndRetryReadsItAgain) {
  if (!Arrange({"baddir", "secret.txt"})) GTEST_SKIP() << "cannot read as an ordinary user: " << dropped->Why();
  BoxScript boxes({QMessageBox::Retry});
  // The box is answered once the user has made both readable.
  boxes.OnBox([&](QMessageBox *) {
    Readable();
    return false;
  });
  Run(guid);
  ASSERT_EQ(boxes.Count(), 1u);
  const QString text = boxes.Seen()[0].informative;
  EXPECT_EQ(boxes.Seen()[0].text, "Sync error");
  EXPECT_TRUE(text.startsWith("<p>1 file(s) did not sync correctly.</p><p>1 folder(s) could not be read.</p>"))
      << text.toStdString();
  EXPECT_TRUE(text.contains("/secret.txt : Read failed : ")) << text.toStdString();
  EXPECT_TRUE(text.contains("/baddir : Folder cannot be listed : ")) << text.toStdString();
  // Retry copied the file and read the folder: everything is on the target.
  EXPECT_EQ(ReadFile(dir / "copy/good.txt"), "good");
  EXPECT_EQ(ReadFile(dir / "copy/secret.txt"), "secret");
  EXPECT_EQ(ReadFile(dir / "copy/baddir/inner.txt"), "inner");
  EXPECT_NE(FinishedStatus(guid).find("\"failed\":0"), std::string::npos) << FinishedStatus(guid);
  EXPECT_TRUE(ShownReport().empty()) << "every row of the report was mended by Retry";
}

TEST_F(UnreadFolders, AFolderAloneThatCouldNotBeReadIsOfferedForRetryAndStaysAProblemWhenDiscarded) {
  if (!Arrange({"baddir"})) GTEST_SKIP() << "cannot read as an ordinary user: " << dropped->Why();
  BoxScript boxes({QMessageBox::Discard});
  Run(guid);
  ASSERT_EQ(boxes.Count(), 1u);
  const QString text = boxes.Seen()[0].informative;
  EXPECT_TRUE(text.startsWith("<p>1 folder(s) could not be read.</p>")) << text.toStdString();
  EXPECT_FALSE(text.contains("file(s) did not sync")) << text.toStdString();
  EXPECT_TRUE(text.contains("/baddir : Folder cannot be listed : ")) << text.toStdString();
  EXPECT_EQ(ReadFile(dir / "copy/secret.txt"), "secret");
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(dir / "copy/baddir/inner.txt")));
  const std::map<QString, QString> rows = ShownReport();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(rows.begin()->first == "/baddir" && rows.begin()->second.startsWith("Folder cannot be listed : "))
      << rows.begin()->first.toStdString() << " : " << rows.begin()->second.toStdString();
}

}  // namespace
