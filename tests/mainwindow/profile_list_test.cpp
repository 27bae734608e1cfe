// The profile list: the texts of each row from the profile document and the
// history database, which profiles may run here, and what happens to items
// that cannot be read.
#include <QLabel>
#include <QLocale>
#include <QTreeWidget>

#include "core/history/file_db.h"
#include "tests/engine/engine_harness.h"
#include "tests/engine/local_tree.h"
#include "tests/mainwindow/box_script.h"
#include "tests/mainwindow/window_fixture.h"
#include "ui/mainwindow/profile_roles.h"
#include "ui/mainwindow/profile_texts.h"
#include "ui/mainwindow/run_texts.h"
#include "ui/widgets/elided_label.h"

namespace {

// Pairs the raw JSON of a profile's "time" object with the exact schedule text expected for it.
struct ScheduleCase {
  const char *time;
  const char *text;
};

// A "min" schedule without detect_interval still yields its text with the interval left empty,
// hence the double space; a missing type or a type that is not a string falls back to "Automatic".
TEST(ProfileTexts, ScheduleText) {
  const ScheduleCase cases[] = {
      {R"({"type":"customized","detect_type":"hour"})", "Every hour on the hour"},
      {R"({"type":"customized","detect_type":"min","detect_interval":"5"})", "Every 5 min"},
      {R"({"type":"customized","detect_type":"min"})", "Every  min"},
      {R"({"type":"manual"})", "Manual"},
      {R"({"type":"auto"})", "Automatic"},
      {R"({})", "Automatic"},
      {R"({"type":7})", "Automatic"},
  };
  // Each case wraps its time JSON under "time" in an otherwise empty profile, and streams the raw
  // JSON on failure so the failing case is named.
  for (const ScheduleCase &c : cases) {
    JsonObject profile;
    profile.Set("time", JsonObject(c.time));
    EXPECT_EQ(ScheduleText(profile), c.text) << c.time;
  }
}

// With an empty name the display name is built as "<from fullpath> to <to fullpath>"; if either
// side lacks a fullpath the result is empty rather than half a name.
TEST(ProfileTexts, DisplayNameAndDeviceTest) {
  EXPECT_EQ(ProfileDisplayName(JsonObject(R"({"name":"Photos"})")), "Photos");
  EXPECT_EQ(ProfileDisplayName(JsonObject(
                R"({"name":"","from":{"fullpath":"/a"},"to":{"fullpath":"/b"}})")),
            "/a to /b");
  EXPECT_EQ(ProfileDisplayName(JsonObject(R"({"from":{"fullpath":"/a"},"to":{}})")), "");
  // Profiles stored with a doubled slash before the local root's folders.
  EXPECT_EQ(ProfileDisplayName(JsonObject(
                R"({"from":{"fullpath":"//home/user/Docs"},"to":{"fullpath":"//srv//backup/"}})")),
            "/home/user/Docs to /srv/backup/");
  // A true second argument appends " [Not for this device]" to the name.
  EXPECT_EQ(NameLabelText("Photos", true), "Photos [Not for this device]");

  // Each case gives the profile's device field, the ids for the from and to sides, and whether the
  // profile is blocked on the device "mine": blocked only when another device is named and one
  // side's id is exactly pebblefold.
  struct DeviceCase {
    const char *profile, *from, *to;
    bool blocked;
  } cases[] = {
      {R"({"device":"other"})", "pebblefold", "ftp;ftps", true},
      {R"({"device":"other"})", "ftp;ftps", "pebblefold", true},
      {R"({"device":"other"})", "ftp;ftps", "webdav", false},
      {R"({"device":"mine"})", "pebblefold", "pebblefold", false},
      {R"({})", "pebblefold", "pebblefold", false},
      {R"({"device":"other"})", "pebblefold;x", "ftp", false},  // ids compared whole
  };
  // All three inputs are streamed on failure because the cases differ only in them.
  for (const DeviceCase &c : cases)
    EXPECT_EQ(IsOtherDevicesLocalProfile(JsonObject(c.profile), "mine", c.from, c.to), c.blocked)
        << c.profile << " " << c.from << " " << c.to;
}

// FileCountText shows "-" for a zero count whatever the length, drops the size part for a zero
// length, and prints 2048 bytes as 2.00KB.
TEST(ProfileTexts, FileCountAndLastRun) {
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  EXPECT_EQ(FileCountText(0, 500), "-");
  EXPECT_EQ(FileCountText(3, 0), "3");
  EXPECT_EQ(FileCountText(1234, 2048), "1,234(2.00KB)");

  // A count reads the same in the profile list, the run's counters and the
  // history tab.
  EXPECT_EQ(FileCountText(40007, 0), "40,007");
  // Counters read uploaded/to_upload with their lengths, 1536 and 2048 bytes giving 1.50KB/2.00KB,
  // then the failed count.
  _SYNC_STATUS status;
  status.uploaded = 40007;
  status.to_upload = 40010;
  status.failed = 3;
  status.uploaded_length = 1536;
  status.to_upload_length = 2048;
  EXPECT_EQ(RunCountersText(status), "Synced 40,007/40,010(1.50KB/2.00KB) file(s) - 3 failed");
  // An ended run gives "[Success] Docs - Synced 40,007 file(s) on " followed by the end time; a
  // default run without syncend gives only "[Failed] Docs".
  _SYNCRUN ended;
  ended.syncend = QStringLiteral("2024-05-06 12:00:00");
  EXPECT_TRUE(HistoryRunText(ended, "Docs", 40007, false)
                  .startsWith("[Success] Docs - Synced 40,007 file(s) on "));
  EXPECT_EQ(HistoryRunText(_SYNCRUN{}, "Docs", 40007, false), "[Failed] Docs");
  QLocale::setDefault(QLocale::system());

  // A fixed "now" makes every age independent of the machine's clock.
  const QDateTime now(QDate(2024, 5, 6), QTime(12, 0, 0));
  // Negative seconds give a time after now, which is how the clock-set-back case is built.
  auto ago = [&now](qint64 seconds) {
    return now.addSecs(-seconds).toString("yyyy-MM-dd hh:mm:ss");
  };
  // Ages truncate to whole units: 90 s is 1 minute, 3 h 59 min is 3 hours, and 47 h is 1 day.
  struct AgeCase {
    QString end;
    const char *text;
  } cases[] = {
      {ago(59), "Less than a minute"},
      {ago(90), "1 minute(s) ago"},
      {ago(3 * 3600 + 59 * 60), "3 hour(s) ago"},
      {ago(47 * 3600), "1 day(s) ago"},
      {ago(0), "Less than a minute"},
      {"", "Less than a minute"},             // a run that did not end
      {ago(-3600), "Less than a minute"},     // a clock set back
  };
  for (const AgeCase &c : cases) EXPECT_EQ(LastRunText(c.end, now), c.text) << c.end.toStdString();
}

// A flag of 1 gives "Sync completed", even with a zero total. Between two local sides either
// direction shows sizes without a speed. With one remote side, only the event whose direction
// matches changes the text, and it adds the speed, 1024 B/s shown as 1.00KB/s.
TEST(RunTexts, FileBarFollowsTheRightDirection) {
  struct TransferCase {
    bool localSource, localTarget;
    uint8_t download, flag;
    int64_t total, done;
    const char *text;  // nullptr: the event leaves the text
  } cases[] = {
      {true, true, 0, 0, 2048, 1024, "1.00KB/2.00KB : %p%"},
      {true, true, 1, 0, 2048, 1024, "1.00KB/2.00KB : %p%"},
      {true, true, 0, 1, 2048, 2048, "Sync completed"},
      {true, false, 0, 0, 2048, 1024, "1.00KB/2.00KB(1.00KB/s) : %p%"},
      {true, false, 1, 0, 2048, 1024, nullptr},
      {false, true, 1, 0, 2048, 1024, "1.00KB/2.00KB(1.00KB/s) : %p%"},
      {false, true, 0, 0, 2048, 1024, nullptr},
      {false, false, 0, 1, 2048, 2048, "Sync completed"},
      {true, true, 0, 1, 0, 0, "Sync completed"},
  };
  for (const TransferCase &c : cases) {
    // The fields are, in order: download, flag, total, done, speed, file name and id.
    _TRANSFER_STATUS status{c.download, c.flag, c.total, c.done, 1024.0, "f", "id"};
    const std::optional<QString> text = TransferBarText(status, c.localSource, c.localTarget);
    // value_or supplies "(none)" so a missing text fails with a readable value instead of
    // throwing.
    if (c.text)
      EXPECT_EQ(text.value_or("(none)"), c.text);
    else
      EXPECT_FALSE(text.has_value());
  }
  // A zero total gives 0 rather than dividing by zero; 512 of 2048 is 25.
  EXPECT_EQ(TransferPercent(0, 0), 0);
  EXPECT_EQ(TransferPercent(512, 2048), 25);
}

class ProfileList : public WindowTest {
 protected:
  // Creates the folder and returns its path, for profiles that need real folders.
  std::string Folder(const std::string &name) {
    MakeFolder(dir / name);
    return dir / name;
  }
  // A local profile with real (empty) folders.
  std::string Add(const std::string &name, const std::string &time, const std::string &extra = "") {
    // The source and target folders are "<name>-src" and "<name>-dst"; the returned value is the
    // guid AddProfile gives.
    return AddProfile(LocalProfile(name, Folder(name + "-src"), Folder(name + "-dst"), time, extra));
  }
  // Reads the first three QLabel children of the row's column-0 widget, so the widget must hold at
  // least three; the result is true only if all three are enabled.
  bool IconsEnabled(const std::string &guid) {
    QWidget *widget = window->Form().syncobj->itemWidget(Row(guid), 0);
    QList<QLabel *> labels = widget->findChildren<QLabel *>();
    return labels[0]->isEnabled() && labels[1]->isEnabled() && labels[2]->isEnabled();
  }
};

TEST_F(ProfileList, RowsShowScheduleNameDeviceAndHistory) {
  MakeWindow();
  // The "Mine" profile is built with this id, so an empty id would make its case meaningless.
  const std::string me = window->GetCore()->GetDeviceId();
  ASSERT_FALSE(me.empty());
  const std::string hourly = Add("Hourly", R"({"type":"customized","detect_type":"hour"})");
  const std::string every5 =
      Add("Every5", R"({"type":"customized","detect_type":"min","detect_interval":"5"})");
  const std::string manual = Add("Manual", R"({"type":"manual"})");
  const std::string other = Add("Other", R"({"type":"manual"})", R"("device":"someone-else")");
  const std::string mine = Add("Mine", R"({"type":"manual"})", "\"device\":\"" + me + "\"");
  const std::string unnamed = AddProfile(
      LocalProfile("", Folder("u-src"), Folder("u-dst"), R"({"type":"manual"})"));
  // Its source storage "nosuch" is not loaded, so it must be listed but blocked.
  const std::string missing = AddProfile(R"({"name":"Elsewhere","from":{"source":"nosuch"},)"
                                         R"("to":{"source":"pebblefold"},"time":{"type":"manual"}})");

  // History: three files without length, two of 1 KiB with a finished run,
  // and runs but no files.
  {
    // Each FileDB is opened by guid in its own scope, so it is closed before SignIn reads the
    // history.
    FileDB db(manual.c_str());
    for (const char *id : {"a", "b", "c"}) db.AddFile(_SYNCED_FILE{id, 0, "m", "s"});
  }
  {
    FileDB db(mine.c_str());
    for (const char *id : {"a", "b"}) db.AddFile(_SYNCED_FILE{id, 1024, "m", "s"});
    const uint64_t run = db.GetNextSyncId();
    db.BeginSync(run);
    db.EndSync(run);
  }
  {
    FileDB db(other.c_str());
    const uint64_t run = db.GetNextSyncId();
    db.BeginSync(run);
    db.EndSync(run);
  }
  // Signing in loads the list and builds the rows checked below.
  SignIn();

  struct RowCase {
    std::string guid, name, schedule, files, lastRun;
    bool blocked;
  } cases[] = {
      {hourly, "Hourly", "Every hour on the hour", "-", "Never", false},
      {every5, "Every5", "Every 5 min", "-", "Never", false},
      {manual, "Manual", "Manual", "3", "Never", false},
      {other, "Other [Not for this device]", "Manual", "-", "Never", true},
      {mine, "Mine", "Manual", "2(2.00KB)", "Less than a minute", false},
      {unnamed, QString::fromStdString(dir / "u-src" + " to " + dir / "u-dst").toStdString(),
       "Manual", "-", "Never", false},
      {missing, "Elsewhere [Not for this device]", "Manual", "-", "Never", true},
  };
  // Seven profiles give seven rows: neither the blocked nor the unloadable profile is dropped.
  ASSERT_EQ(window->Form().syncobj->topLevelItemCount(), 7);
  for (const RowCase &c : cases) {
    SCOPED_TRACE(c.name);
    QTreeWidgetItem *row = Row(c.guid);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(NameLabel(c.guid)->text().toStdString(), c.name);
    EXPECT_EQ(row->text(1).toStdString(), c.schedule);
    EXPECT_EQ(row->text(2).toStdString(), c.files);
    EXPECT_EQ(row->text(3).toStdString(), c.lastRun);
    EXPECT_EQ(row->data(0, NotForThisDeviceRole).toBool(), c.blocked);
    // The row's icons are disabled exactly when the profile is blocked.
    EXPECT_EQ(IconsEnabled(c.guid), !c.blocked);
    EXPECT_NE(window->Profile(c.guid), nullptr);
  }
  // In a narrow window the long made-up name is cut with "…", not clipped.
  window->resize(420, 400);
  // Showing the window and processing events lets the layout run, so the label computes its elided
  // text.
  window->show();
  QCoreApplication::processEvents();
  auto *unnamedLabel = qobject_cast<ElidedLabel *>(NameLabel(unnamed));
  ASSERT_NE(unnamedLabel, nullptr);
  EXPECT_TRUE(unnamedLabel->ShownText().endsWith(QStringLiteral("…")))
      << unnamedLabel->ShownText().toStdString();
  // The label's right edge must stay within column 0.
  EXPECT_LE(unnamedLabel->geometry().right(), window->Form().syncobj->columnWidth(0));
  // A storage that is not loaded here keeps the profile on the account.
  EXPECT_EQ(server.Items().size(), 7u);
  EXPECT_TRUE(log.Contains("storage \"nosuch\" not loaded"));
}

TEST_F(ProfileList, UnreadableItemsAreOfferedForRemovalAndRepeatsRefreshOnlyTheirRow) {
  MakeWindow();
  const std::string good = Add("Good", R"({"type":"manual"})");
  // The first unreadable item is not JSON; the second is JSON but an array, not an object.
  AddProfile("this is not JSON");
  AddProfile("[1,2]");
  // Passing the guid of "Good" adds a second item with the same guid.
  AddProfile(LocalProfile("Renamed later", dir / "x", dir / "y"), good);  // same guid again
  // The two boxes are answered in order: Yes removes the first unreadable item, No keeps the
  // second.
  BoxScript boxes({QMessageBox::Yes, QMessageBox::No});
  SignIn();
  // Only the two unreadable items raise a box; the repeated guid asks nothing.
  ASSERT_EQ(boxes.Count(), 2u);
  EXPECT_EQ(boxes.Seen()[0].text, "Invalid profile");
  // The first was removed from the account, the second kept.
  EXPECT_EQ(server.Items().size(), 3u);
  EXPECT_EQ(server.Requests(FakeAccountServer::Call::DeleteItem).size(), 1u);
  // One row for the guid, from the item handled first (the list comes newest
  // first); the repeat only refreshed it.
  ASSERT_EQ(window->Form().syncobj->topLevelItemCount(), 1);
  EXPECT_EQ(NameLabel(good)->text(), "Renamed later");
}

TEST_F(ProfileList, NothingChangesWhileSignedOutOrWhenTheFetchFails) {
  MakeWindow();
  Add("One", R"({"type":"manual"})");
  // Without a token, loading builds no rows.
  window->LoadSyncs(false);  // no token
  EXPECT_EQ(window->Form().syncobj->topLevelItemCount(), 0);
  // Only the listing made at sign-in fails with status 500, so the later LoadSyncs succeeds and
  // shows the profile.
  server.Fail(FakeAccountServer::Call::ListItems, FakeAccountServer::Failure::WithStatus(500), 1);
  SignIn();
  EXPECT_EQ(window->Form().syncobj->topLevelItemCount(), 0);
  window->LoadSyncs(false);
  EXPECT_EQ(window->Form().syncobj->topLevelItemCount(), 1);
}

}  // namespace
