// The credential form in the add-sync dialog: a local folder into an FTP
// server against a real proftpd, first with a wrong password, then with the
// right one; a form cancelled or refused, which is no failed sign-in and
// opens again with the last entries; and the target's folder list on a
// proftpd that does not lock its users into their home folder, which starts
// at the login folder.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QKeyEvent>
#include <QPushButton>
#include <QSettings>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <vector>

#include "setup/auth_template.h"
#include "setup/profile_text.h"
#include "tests/kit/fileservers/proftpd_server.h"
#include "tests/setup/setup_fixture.h"
#include "ui/widgets/busy_indicator.h"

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

// The program's proftpd that does not lock its users into their home
// folder (as Debian ships it), stopped by its pid when the program ends.
UnjailedProftpdServer *UnjailedServer() {
  static std::unique_ptr<UnjailedProftpdServer> server = [] {
    auto made = std::make_unique<UnjailedProftpdServer>();
    std::string error;
    if (!made->Start(&error)) {
      ADD_FAILURE() << "proftpd without its jail did not start: " << error;
      made.reset();
    }
    return made;
  }();
  return server.get();
}

// The add-sync dialog with a connected local source and FTP chosen as the
// target; null when that fails.
class FtpSideTest : public SetupTest {
 protected:
  // Signs the target side in to `ftp` through the credential form; false
  // when its tree does not show.
  bool ConnectTarget(AddSyncV2 *dialog, FtpServerBase *ftp) {
    modal.OnDialog([ftp](QDialog *d) {
      auto *form = qobject_cast<AuthTemplate *>(d);
      if (!form) return;
      auto *url = form->findChild<QLineEdit *>("url");
      url->setText(QString::fromStdString(ftp->Url()));
      emit url->textEdited(url->text());
      form->findChild<QLineEdit *>("user")->setText(QString::fromStdString(ftp->account().name));
      form->findChild<QLineEdit *>("password")
          ->setText(QString::fromStdString(ftp->account().password));
      form->findChild<QPushButton *>("btnOK")->click();
    });
    dialog->Form().btnConnectTarget->click();
    return WaitConnected(dialog, dialog->Form().ctlTargetFolder);
  }

  AddSyncV2 *OpenLocalToFtp() {
    AddSyncV2 *dialog = OpenAddSync();
    if (!dialog) return nullptr;
    AddSyncForm &f = dialog->Form();
    if (!Choose(f.ctlSourceProtocol, "pebblefold") || !WaitConnected(dialog, f.ctlSourceFolder) ||
        !Choose(f.ctlTargetProtocol, "ftp;ftps;ad_ftp"))
      return nullptr;
    return dialog;
  }
};

}  // namespace

TEST_F(FtpSideTest, LocalToFtpProfileThroughTheCredentialForm) {
  if (geteuid() != 0) GTEST_SKIP() << "proftpd needs root to run as the test account";
  ProftpdServer *ftp = Server();
  ASSERT_NE(ftp, nullptr);
  QDir().mkpath(QString::fromStdString(dir / "outgoing"));
  AddSyncV2 *dialog = OpenLocalToFtp();
  ASSERT_NE(dialog, nullptr);
  AddSyncForm &f = dialog->Form();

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

// Cancel and Escape in the credential form are no failed sign-in, and the
// form opens again with what the last attempt held (password too).
TEST_F(FtpSideTest, CancellingTheCredentialFormIsNoFailureAndKeepsTheEntries) {
  AddSyncV2 *dialog = OpenLocalToFtp();
  ASSERT_NE(dialog, nullptr);
  AddSyncForm &f = dialog->Form();

  // Nothing listens on port 1: a connection there fails at once.
  const QString url = "ftp://127.0.0.1:1/";
  modal.Answer("Cannot connect", QMessageBox::Ok);
  struct Seen {
    QString url, port, user, password;
  };
  std::vector<Seen> opened;
  int round = 0;
  modal.OnDialog([&](QDialog *d) {
    auto *form = qobject_cast<AuthTemplate *>(d);
    if (!form) return;
    auto *urlField = form->findChild<QLineEdit *>("url");
    auto *user = form->findChild<QLineEdit *>("user");
    auto *password = form->findChild<QLineEdit *>("password");
    if (static_cast<int>(opened.size()) == round)
      opened.push_back({urlField->text(), form->findChild<QLineEdit *>("port")->text(), user->text(),
                        password->text()});
    if (round == 0) {  // typed, then Cancel
      urlField->setText(url);
      emit urlField->textEdited(url);
      user->setText("alice");
      password->setText("first-secret");
      ++round;
      form->findChild<QPushButton *>("btnCancel")->click();
    } else if (round == 1) {  // a failed connection, then Escape
      if (password->text() == "first-secret") {
        password->setText("second-secret");
        form->findChild<QPushButton *>("btnOK")->click();
        return;  // the refusal keeps the form open: the next pass presses Escape
      }
      ++round;
      QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QApplication::sendEvent(form, &escape);
    } else {
      ++round;
      form->reject();
    }
  });
  const auto idle = [&] {
    return f.btnConnectTarget->isEnabled() && f.ctlTargetProtocol->isEnabled() &&
           f.ctlSourceProtocol->isEnabled() && f.ctlBusy->isHidden();
  };
  for (int expected = 1; expected <= 3; ++expected) {
    f.btnConnectTarget->click();
    ASSERT_TRUE(ProcessUntil([&] { return round == expected && !QApplication::activeModalWidget() && idle(); }))
        << "round " << expected;
  }
  EXPECT_EQ(modal.CountText("has failed"), 0) << "Cancel is no failed sign-in";
  EXPECT_EQ(modal.CountText("Cannot connect"), 1);
  EXPECT_EQ(f.ctlTargetFolder->topLevelItemCount(), 0);
  EXPECT_EQ(dialog->Target().authenticator, nullptr);

  ASSERT_EQ(opened.size(), 3u);
  EXPECT_TRUE(opened[0].user.isEmpty() && opened[0].password.isEmpty());
  EXPECT_EQ(opened[1].url, url);
  EXPECT_EQ(opened[1].port, "1");
  EXPECT_EQ(opened[1].user, "alice");
  EXPECT_EQ(opened[1].password, "first-secret");
  EXPECT_EQ(opened[2].url, url);
  EXPECT_EQ(opened[2].password, "second-secret") << "the last attempt's entries";

  // Kept in memory only: neither the settings nor the log hold the password.
  QSettings settings;
  for (const QString &key : settings.allKeys())
    EXPECT_FALSE(settings.value(key).toString().contains("secret")) << key.toStdString();
  EXPECT_FALSE(log.Contains("second-secret"));
}

// On a server that does not lock its users into their home folder, the
// target's folder list starts at the login folder: its top shows the login
// folder's own folders (never the machine's "/"), and one of them picked
// is the profile's folder by its path from there.
TEST_F(FtpSideTest, TheFolderListStartsAtTheLoginFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "proftpd needs root to run as the test account";
  UnjailedProftpdServer *ftp = UnjailedServer();
  ASSERT_NE(ftp, nullptr);
  const std::string picked = "picked-" + std::to_string(getpid());
  QDir().mkpath(QString::fromStdString(ftp->home() + "/" + picked + "/inner"));
  ASSERT_TRUE(GiveToAccount(ftp->home(), ftp->account()));
  QDir().mkpath(QString::fromStdString(dir / "outgoing"));
  AddSyncV2 *dialog = OpenLocalToFtp();
  ASSERT_NE(dialog, nullptr);
  AddSyncForm &f = dialog->Form();
  ASSERT_TRUE(ConnectTarget(dialog, ftp));

  QTreeWidgetItem *top = f.ctlTargetFolder->topLevelItem(0);
  ASSERT_NE(top, nullptr);
  top->setExpanded(true);
  QCoreApplication::processEvents();
  QStringList expected =
      QDir(QString::fromStdString(ftp->home())).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  expected.sort();
  QStringList shown = ChildTexts(top);
  shown.sort();
  EXPECT_EQ(expected, shown);

  ASSERT_NE(Reveal(f.ctlSourceFolder, dir / "outgoing"), nullptr);
  ASSERT_NE(Reveal(f.ctlTargetFolder, "/" + picked), nullptr);
  f.ctlName->setText("Into the login folder");
  f.btnOK->click();
  ASSERT_EQ(WaitClosed(dialog), QDialog::Accepted);
  ASSERT_EQ(server.Items().size(), 1u);
  const JsonObject stored(server.Items()[0].settings.c_str());
  EXPECT_EQ(ProfileText(stored, "/to/fullpath"), "/" + picked);
}
