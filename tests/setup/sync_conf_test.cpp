// The sync configuration dialog: the profile documents it reads and writes,
// and saving a listed profile through the window's account client.
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "core/sync/sync_object.h"
#include "setup/profile_text.h"
#include "setup/sync_conf.h"
#include "tests/setup/setup_fixture.h"

namespace {

// Every profile shares one fixed guid and an empty second argument; only its settings differ.
std::shared_ptr<_SYNCOBJ> ProfileOf(const char *settings) {
  return std::make_shared<_SYNCOBJ>("{6f2b8a4e-1c3d-4e5f-8a9b-0c1d2e3f4a5b}", "",
                                    JsonObject(settings));
}

// A missing member reads "<absent>" so it can never match any expected JSON text.
std::string Member(const std::shared_ptr<_SYNCOBJ> &profile, const char *name) {
  return profile->settings.Has(name) ? CompactText(profile->settings.Get(name)) : "<absent>";
}

}  // namespace

// Each case gives the settings, an optional change to the form, and the compact texts expected for
// "time", "strategy" and "filter" after OK. Keys in those texts come out in alphabetical order,
// whatever order the input used.
TEST(SyncConfDocuments, ReadAndWrittenBack) {
  struct Case {
    const char *in;
    std::function<void(SyncConfForm &)> change;
    const char *time, *strategy, *filter;
  } cases[] = {
      {"{}", nullptr, R"({"type":"auto"})", R"({"burst":false,"thread":1})", R"("")"},
      {R"({"time":{"type":"customized","detect_type":"min","detect_interval":"30"},"filter":"*.tmp\nx"})",
       nullptr, R"({"detect_interval":"30","detect_type":"min","type":"customized"})",
       R"({"burst":false,"thread":1})", R"("*.tmp\nx")"},
      {R"({"time":{"type":"customized","detect_type":"min","detect_interval":"30"}})",
       [](SyncConfForm &f) { f.btnDetectEveryHour->setChecked(true); },
       R"({"detect_type":"hour","type":"customized"})", R"({"burst":false,"thread":1})", R"("")"},
      {R"({"time":{"type":"manual"},"strategy":{"burst":true,"thread":4}})", nullptr,
       R"({"type":"manual"})", R"({"burst":false,"thread":1})", R"("")"},
      {R"({"strategy":{"burst":false,"thread":4}})",
       [](SyncConfForm &f) {
         // Switching a profile with no "time" member to customized with 99 minutes and 7 threads
         // writes both back.
         f.btnCustomized->setChecked(true);
         f.ctlDetectEveryMin->setText("99");
         f.ctlThreadCount->setValue(7);
       },
       R"({"detect_interval":"99","detect_type":"min","type":"customized"})",
       R"({"burst":false,"thread":7})", R"("")"},
  };
  for (const Case &c : cases) {
    auto profile = ProfileOf(c.in);
    SyncConf dialog(profile, static_cast<QWidget *>(nullptr));
    SyncConfForm &f = dialog.Form();
    // The change is made before OK, so OK reads the edited form.
    if (c.change) c.change(f);
    // click() runs the OK handler at once, so result() and the profile are checked right after.
    f.btnOK->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted) << c.in;
    EXPECT_EQ(Member(profile, "time"), c.time) << c.in;
    EXPECT_EQ(Member(profile, "strategy"), c.strategy) << c.in;
    EXPECT_EQ(Member(profile, "filter"), c.filter) << c.in;
  }
}

TEST(SyncConfDocuments, FormStartsFromTheProfile) {
  auto profile = ProfileOf(
      R"({"time":{"type":"customized","detect_type":"min","detect_interval":"30"},"strategy":{"burst":true,"thread":4}})");
  SyncConf dialog(profile, static_cast<QWidget *>(nullptr));
  SyncConfForm &f = dialog.Form();
  EXPECT_TRUE(f.btnCustomized->isChecked());
  EXPECT_TRUE(f.btnDetectEvery->isChecked());
  EXPECT_EQ(f.ctlDetectEveryMin->text(), "30");
  EXPECT_TRUE(f.ctlDetectEveryMin->isEnabled());
  // A profile with burst on and 4 threads opens at 1 thread; the ReadAndWrittenBack case with
  // those values writes back burst false and thread 1.
  EXPECT_EQ(f.ctlThreadCount->value(), 1);  // large-file mode came back to one upload
  EXPECT_TRUE(f.ctlSingleThread->isHidden());
  EXPECT_TRUE(f.ctlMultiThread->isHidden());
  // The profile has no "from" or "to", so the folder box stays hidden.
  EXPECT_TRUE(f.ctlSyncInfo->isHidden());  // no folders in this profile
  EXPECT_TRUE(f.ctlSyncFilterHelp->isHidden());

  SyncConf fresh(ProfileOf("{}"), static_cast<QWidget *>(nullptr));
  EXPECT_TRUE(fresh.Form().btnAutoDetect->isChecked());
  // With automatic detection chosen, both interval controls start disabled.
  EXPECT_FALSE(fresh.Form().ctlDetectEveryMin->isEnabled());
  EXPECT_FALSE(fresh.Form().btnDetectEveryHour->isEnabled());
}

// The box shows only when both "from" and "to" carry a "fullpath" member, even an empty one;
// "to":{} alone is not enough.
TEST(SyncConfDocuments, FolderBoxShowsOnlyWhenBothFoldersAreThere) {
  struct Case {
    const char *in;
    bool shown;
  } cases[] = {
      {"{}", false},
      {R"({"from":{"fullpath":"/src"}})", false},
      {R"({"to":{"fullpath":"/dst"}})", false},
      {R"({"from":{"fullpath":"/src"},"to":{}})", false},
      {R"({"from":{"fullpath":"/src"},"to":{"fullpath":"/dst"}})", true},
      {R"({"from":{"fullpath":""},"to":{"fullpath":""}})", true},
  };
  for (const Case &c : cases) {
    SyncConf dialog(ProfileOf(c.in), static_cast<QWidget *>(nullptr));
    EXPECT_EQ(!dialog.Form().ctlSyncInfo->isHidden(), c.shown) << c.in;
    if (c.shown) {
      const JsonObject doc(c.in);
      // The fields show exactly what ProfileText reads at each pointer path.
      EXPECT_EQ(dialog.Form().ctlFromPath->text().toStdString(), ProfileText(doc, "/from/fullpath"));
      EXPECT_EQ(dialog.Form().ctlToPath->text().toStdString(), ProfileText(doc, "/to/fullpath"));
    }
  }
}

TEST(SyncConfDocuments, MinutesOutsideOneToNinetyNineAreRefused) {
  // Blank, zero and "00" are each refused with the same message, and the profile's "time" is left
  // as it was.
  for (const char *minutes : {"0", "", "00"}) {
    auto profile = ProfileOf(R"({"time":{"type":"manual"}})");
    SyncConf dialog(profile, static_cast<QWidget *>(nullptr));
    dialog.Form().btnCustomized->setChecked(true);
    dialog.Form().ctlDetectEveryMin->setText(minutes);
    ModalScript modal;
    // Answers the box whose text holds "minutes" with Ok so the click returns.
    modal.Answer("minutes", QMessageBox::Ok);
    dialog.Form().btnOK->click();
    EXPECT_EQ(modal.CountText("Please enter a number of minutes from 1 to 99."), 1) << minutes;
    EXPECT_NE(dialog.result(), QDialog::Accepted) << minutes;
    EXPECT_EQ(Member(profile, "time"), R"({"type":"manual"})") << minutes;
  }
  // The field takes no more than two digits and no letters.
  SyncConf dialog(ProfileOf("{}"), static_cast<QWidget *>(nullptr));
  dialog.Form().btnCustomized->setChecked(true);
  QLineEdit *field = dialog.Form().ctlDetectEveryMin;
  field->clear();
  // The field keeps "12" from "1a234": the letter is rejected, and digits after the second are
  // too.
  QTest::keyClicks(field, "1a234");
  EXPECT_EQ(field->text(), "12");
}

// Saves a profile listed in the window through the account client. The first update is dropped and
// retried by the scripted answer; a second save refused with status 500 keeps its dialog open.
TEST_F(SetupTest, SavingFormStoresTheListedProfileWithRetry) {
  const std::string guid = AddProfile(LocalProfile("Docs", "/tmp/a", "/tmp/b"));
  window->LoadSyncs(false);
  ASSERT_TRUE(ProcessUntil([&] { return Row(guid) != nullptr; }));
  // Only the first UpdateItem is dropped; the stored item checked below shows the retried call
  // went through.
  server.Fail(FakeAccountServer::Call::UpdateItem, FakeAccountServer::Failure::Dropped());
  modal.Answer("Error occurred while remove Quillfern setting", QMessageBox::Retry);
  window->OnSyncConfiguration(Row(guid), 0);
  SyncConf *dialog = window->findChild<SyncConf *>();
  ASSERT_NE(dialog, nullptr);
  EXPECT_FALSE(dialog->Form().ctlSyncInfo->isHidden());
  EXPECT_EQ(dialog->Form().ctlFromPath->text(), "/tmp/a");
  dialog->Form().btnCustomized->setChecked(true);
  dialog->Form().ctlDetectEveryMin->setText("30");
  dialog->Form().btnOK->click();
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  // One error box, for the one dropped call; the retry needed no second box.
  EXPECT_EQ(modal.CountText("Error occurred while remove Quillfern setting"), 1);
  const auto items = server.Items();
  ASSERT_EQ(items.size(), 1u);
  const JsonObject stored(items[0].settings.c_str());
  EXPECT_EQ(CompactText(stored.Get("time")),
            R"({"detect_interval":"30","detect_type":"min","type":"customized"})");
  // A refusal keeps the dialog open: the account client has told the user.
  window->OnSyncConfiguration(Row(guid), 0);
  // The first dialog is still a child of the window, so two SyncConf objects mean the second one
  // has opened.
  ASSERT_TRUE(ProcessUntil([&] { return window->findChildren<SyncConf *>().size() == 2; }));
  SyncConf *second = window->findChildren<SyncConf *>().last();
  server.Fail(FakeAccountServer::Call::UpdateItem, FakeAccountServer::Failure::WithStatus(500));
  second->Form().btnOK->click();
  // Not accepted, so the dialog stays for the user to change or cancel.
  EXPECT_NE(second->result(), QDialog::Accepted);
}
