// The update checks against an account server that answers the latest-version
// request with an error status, a dropped connection, a body that is no
// version answer, or nothing until released: the window stays responsive, a
// check the user asked for says that the update check failed (never that the
// latest version is running), and one the user did not ask for stays silent.
#include <QClipboard>
#include <QPushButton>
#include <QRegularExpression>
#include <QThreadPool>
#include <QTimer>

#include <functional>
#include <vector>

#include "tests/account/error_receiver.h"
#include "tests/kit/link_clicks.h"
#include "tests/mainwindow/box_script.h"
#include "tests/mainwindow/window_fixture.h"

namespace {

using Call = FakeAccountServer::Call;
using Failure = FakeAccountServer::Failure;

const char kNewer[] = R"({"version":"2.0.0","release_note_url":"","download_url":)"
                      R"("https://dl.example/2","build":200,"is_beta":false,"force_update":false})";

class UpdateCheck : public WindowTest {
 protected:
  void SetUp() override {
    MakeWindow();
    // The window's own check at start is over before a test arms the server.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    window->GetCore()->SetErrorReceiver(&reports);
  }
  void TearDown() override {
    server.ReleaseHeld();
    QThreadPool::globalInstance()->waitForDone();
    window->GetCore()->SetErrorReceiver(nullptr);
    WindowTest::TearDown();
  }
  // Every background check has ended and its answer reached the window.
  void Settle() {
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    reports.Deliver();
  }
  // Runs the settings dialog from the window and confirms it with OK.
  void SettingsOk(BoxScript &boxes) {
    boxes.OnDialog([](QDialog *dialog) {
      if (auto *ok = dialog->findChild<QPushButton *>("btnOK")) ok->click();
    });
    window->OnSettings();
  }
  ErrorReceiver reports;  // the server error reports sent to the user
};

TEST_F(UpdateCheck, AFailedCheckTheUserAskedForSaysSoOnceAndNeverThatTheLatestIsRunning) {
  const struct {
    const char *name;
    std::function<void()> arrange;
    const char *text;
    const char *detail;  // part of the informative text; "" for none
  } cases[] = {
      {"404 with the error headers, signed in",
       [&] {
         window->GetCore()->SetSession("session-1");
         server.SetErrorHeaders("42", "No such product");
         server.Fail(Call::LatestVersion, Failure::WithStatus(404), -1);
       },
       "The update check failed.", "Error code : 42<br/>Description : No such product"},
      {"500 without a session",
       [&] {
         window->GetCore()->SetSession("");
         server.SetErrorHeaders("", "");
         server.Fail(Call::LatestVersion, Failure::WithStatus(500), -1);
       },
       "The update check failed.", "Error code : 500"},
      {"dropped connection", [&] { server.Fail(Call::LatestVersion, Failure::Dropped(), -1); },
       "Can not connect to Quillfern server.", ""},
      {"an answer that is no version answer",
       [&] {
         server.Heal(Call::LatestVersion);
         server.SetLatestAnswer(R"({"detail":"maintenance"})");
       },
       "The update check failed.", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    for (const bool fromLink : {false, true}) {
      SCOPED_TRACE(fromLink ? "update link" : "tray's Check update");
      BoxScript boxes({QMessageBox::Ok, QMessageBox::Ok});
      if (fromLink)
        window->OnUpdateLink(QString());
      else
        window->OnCheckUpdate();
      ASSERT_TRUE(ProcessUntil([&] { return boxes.Count() >= 1; }));
      Settle();
      ASSERT_EQ(boxes.Count(), 1u);
      EXPECT_EQ(boxes.Seen()[0].title, "Check update");
      EXPECT_EQ(boxes.Seen()[0].text, c.text);
      EXPECT_TRUE(boxes.Seen()[0].informative.contains(c.detail))
          << boxes.Seen()[0].informative.toStdString();
      EXPECT_EQ(boxes.CountText("Latest version"), 0);
      EXPECT_TRUE(reports.messages.isEmpty()) << "no second box from the server error";
      reports.messages.clear();
    }
  }
}

TEST_F(UpdateCheck, TheTrackingLinkOfAFailedCheckIsShownToCopyWhenNoBrowserOpensIt) {
  window->GetCore()->SetSession("session-1");
  server.SetErrorHeaders("42", "No such product");
  server.Fail(Call::LatestVersion, Failure::WithStatus(404), -1);
  QApplication::clipboard()->clear();
  // No browser: the offscreen platform opens nothing.
  QString href;
  bool clicked = false;
  std::vector<ShownAddress> shown;
  BoxScript boxes({QMessageBox::Ok});
  boxes.OnBox([&](QMessageBox *box) {
    if (CopyShownAddress(box, &shown)) return true;
    const QRegularExpressionMatch link = QRegularExpression("href=\"([^\"]+)\"").match(box->informativeText());
    if (!link.hasMatch()) return false;
    href = link.captured(1).replace("&amp;", "&");
    clicked = ClickLabelLink(box->findChild<QLabel *>("qt_msgbox_informativelabel"), href);
    return false;
  });
  window->OnUpdateLink(QString());
  ASSERT_TRUE(ProcessUntil([&] { return boxes.Count() >= 1 && !QApplication::activeModalWidget(); }));
  Settle();
  ASSERT_TRUE(boxes.Seen()[0].informative.contains("Tracking ID")) << boxes.Seen()[0].informative.toStdString();
  ASSERT_TRUE(href.startsWith("https://")) << href.toStdString();
  EXPECT_TRUE(clicked);
  ASSERT_EQ(shown.size(), 1u) << "the address is shown when no browser opens it";
  const QString address = QUrl(href).toString(QUrl::FullyEncoded);
  EXPECT_EQ(shown[0].address, address);
  EXPECT_TRUE(shown[0].selectable);
  EXPECT_EQ(QApplication::clipboard()->text(), address);
}

TEST_F(UpdateCheck, YesToTheOfferShowsTheDownloadAddressToCopyWhenNothingOpensItOrItIsRefused) {
  // No updater beside the test program, and no browser: the offscreen
  // platform opens nothing. A download address that is not https is refused
  // before either, and the box says so.
  const struct {
    const char *address;
    const char *says;    // part of the box's text
    const char *logged;  // part of the log
  } cases[] = {
      {"https://dl.example/2", "No web browser could open the link", "No updater"},
      {"http://dl.example/2", "not an https address", "Update refused : not an https address"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.address);
    server.SetLatestAnswer(std::string(R"({"version":"2.0.0","release_note_url":"","download_url":")") +
                           c.address + R"(","build":200,"is_beta":false,"force_update":false})");
    QApplication::clipboard()->clear();
    log.Clear();
    std::vector<ShownAddress> shown;
    BoxScript boxes({QMessageBox::Yes});
    boxes.OnBox([&](QMessageBox *box) { return CopyShownAddress(box, &shown); });
    window->OnCheckUpdate();
    ASSERT_TRUE(ProcessUntil([&] { return boxes.Count() >= 2 && !QApplication::activeModalWidget(); }));
    Settle();
    EXPECT_EQ(boxes.Seen()[0].text, "Quillfern 2.0.0 is now available. Update now?");
    ASSERT_EQ(shown.size(), 1u) << "the download address is shown";
    EXPECT_TRUE(shown[0].text.contains(c.says)) << shown[0].text.toStdString();
    EXPECT_EQ(shown[0].address, c.address);
    EXPECT_EQ(QApplication::clipboard()->text(), c.address);
    EXPECT_TRUE(log.Contains(c.logged)) << log.Text();
  }
}

TEST_F(UpdateCheck, TheWindowStaysResponsiveWhileTheServerDoesNotAnswerAndShowsTheAnswerWhenItComes) {
  server.Fail(Call::LatestVersion, Failure::Held());
  const size_t asked = server.Requests(Call::LatestVersion).size();
  BoxScript boxes({QMessageBox::No});
  window->OnCheckUpdate();
  ASSERT_TRUE(ProcessUntil([&] { return server.HeldCalls() == 1; }));
  EXPECT_TRUE(server.Holding()) << "the click waited for the server";
  // The GUI thread keeps handling events while the request waits.
  bool handled = false;
  QTimer::singleShot(0, window.get(), [&] { handled = true; });
  EXPECT_TRUE(ProcessUntil([&] { return handled; }));
  EXPECT_TRUE(server.Holding());
  EXPECT_EQ(boxes.Count(), 0u);
  // Another click while the check is under way asks nothing more.
  window->OnCheckUpdate();

  server.SetLatestAnswer(kNewer);
  server.ReleaseHeld();
  ASSERT_TRUE(ProcessUntil([&] { return boxes.Count() == 1; }));
  Settle();
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(boxes.Seen()[0].text, "Quillfern 2.0.0 is now available. Update now?");
  EXPECT_EQ(server.Requests(Call::LatestVersion).size(), asked + 1);
}

TEST_F(UpdateCheck, OkInSettingsChecksInTheBackgroundAndStaysSilentWhenTheCheckFails) {
  window->GetCore()->SetSession("session-1");
  // No answer: OK returns while the server still holds the request.
  server.Fail(Call::LatestVersion, Failure::Held());
  {
    BoxScript boxes;
    SettingsOk(boxes);
    ASSERT_TRUE(ProcessUntil([&] { return server.HeldCalls() == 1; }));
    EXPECT_TRUE(server.Holding()) << "OK waited for the server";
    server.ReleaseHeld();
    Settle();
  }
  const std::function<void()> failures[] = {
      [&] { server.Fail(Call::LatestVersion, Failure::WithStatus(404), -1); },
      [&] { server.Fail(Call::LatestVersion, Failure::WithStatus(500), -1); },
      [&] { server.Fail(Call::LatestVersion, Failure::Dropped(), -1); },
  };
  for (const auto &fail : failures) {
    fail();
    const size_t asked = server.Requests(Call::LatestVersion).size();
    BoxScript boxes;
    SettingsOk(boxes);
    Settle();
    EXPECT_EQ(server.Requests(Call::LatestVersion).size(), asked + 1);
    EXPECT_EQ(boxes.Count(), 0u);
    EXPECT_TRUE(reports.messages.isEmpty()) << reports.messages.join("|").toStdString();
    EXPECT_TRUE(window->Form().ctlUpdateInfo->isHidden());
  }
}

}  // namespace
