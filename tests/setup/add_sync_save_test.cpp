// OK of the add-sync dialog: the profile as the account server receives it,
// the refusal of a source folder that holds the target folder, the Retry box,
// the new profile's history, and a whole local-to-local sync made through the
// window and given a schedule.
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "core/history/file_db.h"
#include "core/sync/sync_object.h"
#include "setup/profile_text.h"
#include "setup/sync_conf.h"
#include "tests/setup/setup_fixture.h"

namespace {

class SaveTest : public SetupTest {
 protected:
  // Both sides on the memstore alias (no sign-in), both trees connected.
  AddSyncV2 *OpenBothSides() {
    // /a/b/c and /d give both nested and separate folder pairs for the cases below.
    store.AddFolder("/a/b/c");
    store.AddFolder("/d");
    AddSyncV2 *dialog = OpenAddSync();
    if (!dialog) return nullptr;
    // The results of Choose are not checked here; a failed choice shows up as WaitConnected
    // returning false.
    Choose(dialog->Form().ctlSourceProtocol, kAliasIds);
    Choose(dialog->Form().ctlTargetProtocol, kAliasIds);
    if (!WaitConnected(dialog, dialog->Form().ctlSourceFolder) ||
        !WaitConnected(dialog, dialog->Form().ctlTargetFolder))
      return nullptr;
    return dialog;
  }
};

}  // namespace

TEST_F(SaveTest, SourceHoldingTheTargetIsRefused) {
  modal.Answer("ancestor of target folder", QMessageBox::Ok);
  struct Case {
    const char *from, *to;
    bool refused;
  } cases[] = {{"/a", "/a", true},     {"/a", "/a/b/c", true}, {"/", "/d", true},
               {"/a/b", "/a", false},  {"/a", "/d", false}};
  for (const Case &c : cases) {
    AddSyncV2 *dialog = OpenBothSides();
    ASSERT_NE(dialog, nullptr);
    ASSERT_NE(Reveal(dialog->Form().ctlSourceFolder, c.from), nullptr) << c.from;
    ASSERT_NE(Reveal(dialog->Form().ctlTargetFolder, c.to), nullptr) << c.to;
    // Profiles and box counts add up across the loop, so each case compares against the counts
    // taken just before it.
    const size_t before = server.Items().size();
    const int boxes = modal.CountText("ancestor of target folder");
    ASSERT_TRUE(dialog->Form().btnOK->isEnabled());
    dialog->Form().btnOK->click();
    EXPECT_EQ(modal.CountText("ancestor of target folder"), boxes + (c.refused ? 1 : 0))
        << c.from << " -> " << c.to;
    EXPECT_EQ(server.Items().size(), before + (c.refused ? 0 : 1)) << c.from << " -> " << c.to;
    // An accepted dialog closes; a refused one stays open with OK still enabled.
    EXPECT_EQ(dialog->isVisible(), c.refused) << c.from << " -> " << c.to;
    if (c.refused) {
      EXPECT_TRUE(dialog->Form().btnOK->isEnabled());
      EXPECT_EQ(modal.Seen().back().informative, "Choose another target folder please.");
      // The refused dialog is closed so the next case opens a fresh one.
      dialog->reject();
    }
  }
}

TEST_F(SaveTest, StoredProfileAndItsEmptyHistory) {
  AddSyncV2 *dialog = OpenBothSides();
  ASSERT_NE(dialog, nullptr);
  // The guid exists before saving, and the stored item must carry the same one.
  const std::string guid = dialog->Profile()->guid;
  {
    // History left under this id (as after a crash) must not follow the new profile.
    FileDB history(guid.c_str());
    // The FileDB is closed at the end of this block, before the dialog saves.
    _SYNCED_FILE row;
    row.id = "/old";
    ASSERT_TRUE(history.AddFile(row));
  }
  Reveal(dialog->Form().ctlSourceFolder, "/a/b");
  Reveal(dialog->Form().ctlTargetFolder, "/d");
  // A non-ASCII name checks that the name reaches the server as UTF-8 unchanged.
  dialog->Form().ctlName->setText(QString::fromUtf8("Fotos ü"));
  dialog->Form().btnOK->click();
  EXPECT_EQ(WaitClosed(dialog), QDialog::Accepted);
  const auto items = server.Items();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].guid, guid);
  const JsonObject stored(items[0].settings.c_str());
  EXPECT_EQ(ProfileText(stored, "/name"), "Fotos ü");
  EXPECT_EQ(ProfileText(stored, "/device"), window->GetCore()->GetDeviceId());
  EXPECT_EQ(ProfileText(stored, "/from/source"), kAliasIds);
  EXPECT_EQ(ProfileText(stored, "/from/target"), "/a/b");
  EXPECT_EQ(ProfileText(stored, "/from/fullpath"), "/a/b");
  // The alias needs no sign-in, so its auth field is empty.
  EXPECT_EQ(ProfileText(stored, "/from/auth"), "");
  EXPECT_EQ(ProfileText(stored, "/to/target"), "/d");
  EXPECT_FALSE(ProfileText(stored, "/from/conf/pid").empty());
  EXPECT_EQ(ProfileText(stored, "/to/conf/option_fields"), R"([{"data":[{"proxy_setting":"global"}]}])");
  EXPECT_EQ(CompactText(stored.Get("strategy")), R"({"burst":false,"thread":1})");
  EXPECT_EQ(CompactText(stored.Get("time")), R"({"type":"auto"})");
  // Without the advanced options no filter key is written.
  EXPECT_FALSE(stored.Has("filter"));
  QHash<QString, _SYNCED_FILE> rows;
  FileDB history(guid.c_str());
  history.GetFiles(rows);
  // Saving has cleared the leftover row, so the new profile starts with no history.
  EXPECT_TRUE(rows.isEmpty());
  // The window lists the new profile.
  EXPECT_TRUE(ProcessUntil([&] { return Row(guid) != nullptr; }));
}

TEST_F(SaveTest, AdvancedOptionsGoIntoTheStoredProfile) {
  AddSyncV2 *dialog = OpenBothSides();
  ASSERT_NE(dialog, nullptr);
  // Runs when Advanced opens SyncConf modally: for a new profile the sync-info part is hidden, and
  // a manual schedule and a filter are chosen.
  modal.OnDialog([](QDialog *d) {
    auto *conf = qobject_cast<SyncConf *>(d);
    if (!conf) return;
    EXPECT_TRUE(conf->Form().ctlSyncInfo->isHidden());
    conf->Form().btnManual->setChecked(true);
    conf->Form().ctlFilter->setPlainText("*.tmp");
    conf->Form().btnOK->click();
  });
  // The advanced options are set before the folders are chosen, and they still reach the stored
  // profile.
  dialog->Form().btnAdvanced->click();
  Reveal(dialog->Form().ctlSourceFolder, "/a");
  Reveal(dialog->Form().ctlTargetFolder, "/d");
  dialog->Form().btnOK->click();
  EXPECT_EQ(WaitClosed(dialog), QDialog::Accepted);
  ASSERT_EQ(server.Items().size(), 1u);
  const JsonObject stored(server.Items()[0].settings.c_str());
  EXPECT_EQ(CompactText(stored.Get("time")), R"({"type":"manual"})");
  EXPECT_EQ(ProfileText(stored, "/filter"), "*.tmp");
}

TEST_F(SaveTest, NoServerAnswerOffersRetryAndCancelKeepsTheDialog) {
  AddSyncV2 *dialog = OpenBothSides();
  ASSERT_NE(dialog, nullptr);
  Reveal(dialog->Form().ctlSourceFolder, "/a");
  Reveal(dialog->Form().ctlTargetFolder, "/d");
  // The first two CreateItem calls are dropped. The queued answers are: Retry on the first error
  // box, Cancel on the second, then Ok on the "not saved" box. That gives two error boxes and one
  // "not saved" box.
  server.Fail(FakeAccountServer::Call::CreateItem, FakeAccountServer::Failure::Dropped(), 2);
  modal.Add(QMessageBox::Retry);
  modal.Add(QMessageBox::Cancel);
  modal.Add(QMessageBox::Ok);
  dialog->Form().btnOK->click();
  EXPECT_EQ(modal.CountText("Error occurred while saving Quillfern setting"), 2);
  EXPECT_EQ(modal.CountText("The sync was not saved."), 1);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_TRUE(server.Items().empty());
  EXPECT_TRUE(dialog->Form().btnOK->isEnabled());
  // A refusal is told by the account client; the dialog stays for another try.
  server.Fail(FakeAccountServer::Call::CreateItem, FakeAccountServer::Failure::WithStatus(500));
  dialog->Form().btnOK->click();
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_TRUE(dialog->Form().btnOK->isEnabled());
  dialog->Form().btnOK->click();
  EXPECT_EQ(WaitClosed(dialog), QDialog::Accepted);
  EXPECT_EQ(server.Items().size(), 1u);
}

// Runs on the plain fixture with real folders under `dir`, using the local protocol on both sides.
TEST_F(SetupTest, LocalToLocalProfileMadeAndScheduled) {
  QDir().mkpath(QString::fromStdString(dir / "from/photos"));
  QDir().mkpath(QString::fromStdString(dir / "to"));
  AddSyncV2 *dialog = OpenAddSync();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(Choose(dialog->Form().ctlSourceProtocol, "pebblefold"));
  ASSERT_TRUE(Choose(dialog->Form().ctlTargetProtocol, "pebblefold"));
  ASSERT_TRUE(WaitConnected(dialog, dialog->Form().ctlSourceFolder));
  ASSERT_TRUE(WaitConnected(dialog, dialog->Form().ctlTargetFolder));
  ASSERT_NE(Reveal(dialog->Form().ctlSourceFolder, dir / "from/photos"), nullptr);
  ASSERT_NE(Reveal(dialog->Form().ctlTargetFolder, dir / "to"), nullptr);
  dialog->Form().ctlName->setText("Photos");
  dialog->Form().btnOK->click();
  ASSERT_EQ(WaitClosed(dialog), QDialog::Accepted);
  ASSERT_EQ(server.Items().size(), 1u);
  const std::string guid = server.Items()[0].guid;
  const JsonObject stored(server.Items()[0].settings.c_str());
  EXPECT_EQ(ProfileText(stored, "/from/target"), dir / "from/photos");
  EXPECT_EQ(ProfileText(stored, "/to/source"), "pebblefold");
  EXPECT_FALSE(ProfileText(stored, "/to/conf/pid").empty());

  ASSERT_TRUE(ProcessUntil([&] { return Row(guid) != nullptr; }));
  // Opens the configuration dialog for the new profile's row, as the window would.
  window->OnSyncConfiguration(Row(guid), 0);
  SyncConf *conf = window->findChild<SyncConf *>();
  ASSERT_NE(conf, nullptr);
  // The configuration dialog shows the target path that was stored.
  EXPECT_EQ(conf->Form().ctlToPath->text().toStdString(), ProfileText(stored, "/to/fullpath"));
  conf->Form().btnCustomized->setChecked(true);
  // A customized schedule that checks every hour.
  conf->Form().btnDetectEveryHour->setChecked(true);
  conf->Form().btnOK->click();
  EXPECT_EQ(conf->result(), QDialog::Accepted);
  // The same server item is read again: editing updated the existing profile, kept its name, and
  // replaced only its schedule.
  const JsonObject edited(server.Items()[0].settings.c_str());
  EXPECT_EQ(CompactText(edited.Get("time")), R"({"detect_type":"hour","type":"customized"})");
  EXPECT_EQ(ProfileText(edited, "/name"), "Photos");
}
