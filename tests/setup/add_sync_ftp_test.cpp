// A local folder into an FTP server made through the add-sync dialog: the
// credential form against a real proftpd, first with a wrong password, then
// with the right one.
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>

#include "setup/auth_template.h"
#include "setup/profile_text.h"
#include "tests/kit/fileservers/proftpd_server.h"
#include "tests/setup/setup_fixture.h"

namespace {

// The program's one server, stopped by its pid when the program ends.
ProftpdServer *Server() {
  static std::unique_ptr<ProftpdServer> server = [] {
    auto made = std::make_unique<ProftpdServer>();
    std::string error;
    if (!made->Start(&error)) {
      ADD_FAILURE() << "proftpd did not start: " << error;
      made.reset();
    }
    return made;
  }();
  return server.get();
}

}  // namespace

TEST_F(SetupTest, LocalToFtpProfileThroughTheCredentialForm) {
  if (geteuid() != 0) GTEST_SKIP() << "proftpd needs root to run as the test account";
  ProftpdServer *ftp = Server();
  ASSERT_NE(ftp, nullptr);
  QDir().mkpath(QString::fromStdString(dir / "outgoing"));
  AddSyncV2 *dialog = OpenAddSync();
  ASSERT_NE(dialog, nullptr);
  AddSyncForm &f = dialog->Form();
  ASSERT_TRUE(Choose(f.ctlSourceProtocol, "pebblefold"));
  ASSERT_TRUE(WaitConnected(dialog, f.ctlSourceFolder));
  ASSERT_TRUE(Choose(f.ctlTargetProtocol, "ftp;ftps;ad_ftp"));

  modal.Answer("Please check login credentials again", QMessageBox::Ok);
  int attempts = 0;
  modal.OnDialog([&](QDialog *d) {
    auto *form = qobject_cast<AuthTemplate *>(d);
    if (!form) return;
    if (++attempts > 3) {
      form->reject();  // a form that keeps refusing ends the test's sign-in
      return;
    }
    // Typed as a user would: the port field follows the URL.
    auto *url = form->findChild<QLineEdit *>("url");
    url->setText(QString::fromStdString(ftp->Url()));
    emit url->textEdited(url->text());
    form->findChild<QLineEdit *>("user")->setText(QString::fromStdString(ftp->account().name));
    form->findChild<QLineEdit *>("password")
        ->setText(QString::fromStdString(attempts == 1 ? "wrong-" + ftp->account().password
                                                        : ftp->account().password));
    form->findChild<QPushButton *>("btnOK")->click();
  });
  f.btnConnectTarget->click();
  ASSERT_TRUE(WaitConnected(dialog, f.ctlTargetFolder));
  EXPECT_EQ(attempts, 2);
  EXPECT_EQ(modal.CountText("Please check login credentials again"), 1);
  EXPECT_EQ(modal.CountText("has failed"), 0);

  ASSERT_NE(Reveal(f.ctlSourceFolder, dir / "outgoing"), nullptr);
  f.ctlTargetFolder->topLevelItem(0)->setSelected(true);
  f.ctlName->setText("Upload");
  f.btnOK->click();
  ASSERT_EQ(WaitClosed(dialog), QDialog::Accepted);
  ASSERT_EQ(server.Items().size(), 1u);
  const JsonObject stored(server.Items()[0].settings.c_str());
  EXPECT_EQ(ProfileText(stored, "/to/source"), "ftp;ftps;ad_ftp");
  EXPECT_EQ(ProfileText(stored, "/to/fullpath"), "/");
  const JsonObject auth(ProfileText(stored, "/to/auth").c_str());
  ASSERT_TRUE(auth.Node().isArray());
  EXPECT_EQ(auth.Node()[0]["data"][0]["url"]["value"].asString(), ftp->Url());
  const JsonObject options(ProfileText(stored, "/to/conf/option_fields").c_str());
  EXPECT_EQ(options.Node()[0]["data"][0]["proxy_setting"].asString(), "global");
  EXPECT_FALSE(ProfileText(stored, "/to/conf/pid").empty());
  // The passwords went to the server and into the profile, never into the log.
  ASSERT_FALSE(log.Text().empty());
  EXPECT_FALSE(log.Contains(ftp->account().password));
}
