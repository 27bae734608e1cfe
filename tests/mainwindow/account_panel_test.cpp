// The account panel and its popup: the texts built from the account, opening
// and closing the popup, links, and the web page window.
#include <QApplication>
#include <QTest>
#include <QToolButton>

#include <condition_variable>
#include <mutex>

#include "account/kv_core.h"
#include "core/events/posted_events.h"
#include "tests/mainwindow/window_fixture.h"
#include "ui/mainwindow/balloon_info.h"
#include "ui/mainwindow/custom_browser.h"
#include "ui/mainwindow/kv_user.h"

namespace {

TEST(AccountPanel, TextsComeFromTheAccountAndAreEscaped) {
  FakeAccountServer server;
  server.SetUser({7, "ann&bob@example.com", true, "2024-01-02T03:04:05Z"});
  KvCore core("Quillfern");
  core.SetBaseUrl(server.BaseUrl().c_str());
  core.SetToken("test-token");
  ASSERT_TRUE(core.FetchUser());
  KvUser panel;
  panel.SetUser(&core);
  // A lone '&' in a Qt button text marks a shortcut key, so the address comes back with it
  // doubled: "ann&bob" shows as "ann&&bob".
  EXPECT_EQ(panel.Button()->text(), "ann&&bob@example.com");
  EXPECT_EQ(panel.Html(), "<br/><a href=\"logout\">Logout</a>");

  // A row whose key is empty shows only its value, and that value is HTML-escaped. A named row
  // shows as "Plan : Pro". Rows appear in the order given, above the logout link.
  core.SetInfoRows(JsonObject(R"({"":"<i>free</i>","Plan":"Pro"})"));
  // SetUser is called again so that the panel builds its HTML from the new rows.
  panel.SetUser(&core);
  EXPECT_EQ(panel.Html(),
            "<span style=\"color: #337ab7;\">&lt;i&gt;free&lt;/i&gt;</span><br/>"
            "Plan : <span style=\"color: #337ab7;\">Pro</span><br/>"
            "<br/><a href=\"logout\">Logout</a>");
}

// The core is never signed in. The popup therefore holds only the logout link, and the handler
// counts how often that link runs.
class Popup : public ::testing::Test {
 protected:
  void SetUp() override {
    panel.SetUser(&core);  // signed out: the popup holds just the link
    panel.SetHandler("logout", [this] { ++logouts; });
    panel.move(100, 100);
    panel.resize(200, 30);
    panel.show();
  }
  // Deleting a null pointer does nothing, so this also works after a test whose popup has already
  // closed. Processing events afterwards runs any deletions that are still pending, so the next
  // test starts with no popup.
  void TearDown() override {
    delete BalloonInfo::OpenInstance();
    QCoreApplication::processEvents();
  }
  // Where the popup's link is: the pointer turns into a hand over it.
  QPoint LinkPosition(BalloonInfo *popup) {
    // The scan steps two pixels at a time. It returns (-1, -1) when the pointer never turns into a
    // hand, which the tests reject with an assertion.
    for (int y = 0; y < popup->height(); y += 2)
      for (int x = 0; x < popup->width(); x += 2) {
        QTest::mouseMove(popup, QPoint(x, y));
        if (popup->cursor().shape() == Qt::PointingHandCursor) return QPoint(x, y);
      }
    return QPoint(-1, -1);
  }
  // The click toggles the panel's button. The result is the one open popup, or null when none
  // opened.
  BalloonInfo *Open() {
    panel.Button()->click();
    return BalloonInfo::OpenInstance();
  }
  KvCore core{"Quillfern"};
  KvUser panel;
  int logouts = 0;
};

TEST_F(Popup, ClickOpensItUnderTheButtonAndAnyKeyClosesIt) {
  BalloonInfo *popup = Open();
  ASSERT_NE(popup, nullptr);
  EXPECT_TRUE(panel.Button()->isChecked());
  EXPECT_EQ(panel.Button()->arrowType(), Qt::DownArrow);
  // Right under the button (the platform may add a frame of a few pixels).
  const QPoint under = panel.Button()->mapToGlobal(QPoint(0, panel.Button()->height()));
  // A distance of up to 4 pixels in x plus y is allowed for a platform frame.
  EXPECT_LE((popup->pos() - under).manhattanLength(), 4);
  // The close happens through events, so they are processed before the state is checked. The
  // button is unchecked again and its arrow points right again.
  QTest::keyClick(popup, Qt::Key_A);
  QCoreApplication::processEvents();
  EXPECT_EQ(BalloonInfo::OpenInstance(), nullptr);
  EXPECT_FALSE(panel.Button()->isChecked());
  EXPECT_EQ(panel.Button()->arrowType(), Qt::RightArrow);
  EXPECT_EQ(logouts, 0);
}

TEST_F(Popup, ALinkRunsItsHandlerOnlyWhenPressAndReleaseAreOnIt) {
  BalloonInfo *popup = Open();
  ASSERT_NE(popup, nullptr);
  const QPoint link = LinkPosition(popup);
  ASSERT_NE(link, QPoint(-1, -1));
  // Pressed on the link, released on plain space inside: nothing, still open.
  QTest::mousePress(popup, Qt::LeftButton, Qt::NoModifier, link);
  // The release point, three pixels in from the top-right corner, lies inside the popup but off
  // the link.
  QTest::mouseRelease(popup, Qt::LeftButton, Qt::NoModifier, QPoint(popup->width() - 3, 3));
  QCoreApplication::processEvents();
  ASSERT_EQ(BalloonInfo::OpenInstance(), popup);
  EXPECT_EQ(logouts, 0);
  // A full click on the link runs the handler exactly once and also closes the popup.
  QTest::mouseClick(popup, Qt::LeftButton, Qt::NoModifier, link);
  QCoreApplication::processEvents();
  EXPECT_EQ(logouts, 1);
  EXPECT_EQ(BalloonInfo::OpenInstance(), nullptr);
  EXPECT_FALSE(panel.Button()->isChecked());
}

TEST_F(Popup, APressOnThePanelKeepsItOpenUntilTheRelease) {
  BalloonInfo *popup = Open();
  ASSERT_NE(popup, nullptr);
  // The panel's point (5, 5) is mapped to global coordinates and then into the popup's own
  // coordinates. The press is sent to the popup, but it lands over the panel.
  const QPoint onPanel = popup->mapFromGlobal(panel.mapToGlobal(QPoint(5, 5)));
  QTest::mousePress(popup, Qt::LeftButton, Qt::NoModifier, onPanel);
  QCoreApplication::processEvents();
  EXPECT_EQ(BalloonInfo::OpenInstance(), popup);
  QTest::mouseRelease(popup, Qt::LeftButton, Qt::NoModifier, onPanel);
  QCoreApplication::processEvents();
  EXPECT_EQ(BalloonInfo::OpenInstance(), nullptr);
  EXPECT_FALSE(panel.Button()->isChecked());
  // A press elsewhere closes at once.
  popup = Open();
  // (-500, -500) lies outside both the popup and the panel.
  QTest::mousePress(popup, Qt::LeftButton, Qt::NoModifier, QPoint(-500, -500));
  QCoreApplication::processEvents();
  EXPECT_EQ(BalloonInfo::OpenInstance(), nullptr);
}

TEST_F(Popup, ASecondPopupReplacesTheFirstAndAnEmptyTextShowsNone) {
  BalloonInfo::ShowBalloon(&panel, "first", QString(), 0, 0);
  // The QPointer becomes null once the first popup is deleted, which shows that the second call
  // replaced it.
  QPointer<BalloonInfo> first = BalloonInfo::OpenInstance();
  BalloonInfo::ShowBalloon(&panel, "<b>second</b>", QString(), 0, 0);
  EXPECT_TRUE(first.isNull());
  EXPECT_NE(BalloonInfo::OpenInstance(), nullptr);
  BalloonInfo::ShowBalloon(&panel, QString(), QString(), 0, 0);
  EXPECT_NE(BalloonInfo::OpenInstance(), nullptr);  // still the second
}

// A browser window that stays open until the user (the test) or the owner
// closes it.
class FakeBrowser final : public IBrowser_V2 {
 public:
  // The destructor is private, so Release is the only way an instance gets deleted. The counter
  // shows how many pages were let go.
  void Release() override {
    ++released;
    delete this;
  }
  void SetParam(const char *name, const char *value) override {
    params.push_back(std::string(name) + "=" + value);
  }
  void LoadUrl(const char *url) override { loaded = url; }
  // The predicate is ignored. The call blocks until Close sets closed, and it first sets waiting
  // so the test can see that the page thread is inside its loop.
  void RunUntil(bool (*)(void *), void *) override {
    std::unique_lock<std::mutex> lock(mutex);
    waiting = true;
    closedCv.wait(lock, [this] { return closed; });
  }
  void OpenExternal(const char *) override {}
  void Reserved6() override {}
  void Reserved7() override {}
  void Show() override { shown = true; }
  // Close is called from the test thread and wakes the page thread blocked in RunUntil.
  void Close() override {
    std::lock_guard<std::mutex> lock(mutex);
    closed = true;
    closedCv.notify_all();
  }
  bool Waiting() {
    std::lock_guard<std::mutex> lock(mutex);
    return waiting;
  }

  std::vector<std::string> params;
  std::string loaded;
  bool shown = false;
  static std::atomic<int> released;
  // made records every instance the factory creates, and flags holds the value the callback
  // reported last.
  static std::vector<FakeBrowser *> made;
  static int flags;

 private:
  ~FakeBrowser() = default;
  std::mutex mutex;
  std::condition_variable closedCv;
  bool closed = false;
  bool waiting = false;
};
std::atomic<int> FakeBrowser::released{0};
std::vector<FakeBrowser *> FakeBrowser::made;
int FakeBrowser::flags = 0;

// Returning 0 with a new FakeBrowser in *out is how a successful creation looks to CustomBrowser.
int MakeFakeBrowser(IAuthCallback_V2 *callback, IBrowser_V2 **out) {
  FakeBrowser::flags = callback->GetBrowserFlags();
  FakeBrowser::made.push_back(new FakeBrowser);
  *out = FakeBrowser::made.back();
  return 0;
}

TEST(WebPageWindow, EachPageRunsOnItsOwnThreadAndGoesWhenClosed) {
  FakeBrowser::made.clear();
  auto owner = std::make_unique<QWidget>();
  QPointer<CustomBrowser> first = new CustomBrowser("https://a.example/", owner.get(), MakeFakeBrowser);
  QPointer<CustomBrowser> second = new CustomBrowser("https://b.example/", owner.get(), MakeFakeBrowser);
  ShowBrowserAsync(first);
  ShowBrowserAsync(second);
  ASSERT_EQ(FakeBrowser::made.size(), 2u);
  FakeBrowser *a = FakeBrowser::made[0], *b = FakeBrowser::made[1];
  EXPECT_EQ(FakeBrowser::flags, 35);
  EXPECT_EQ(a->loaded, "https://a.example/");
  // The window size is passed as two parameters, width first, then height.
  EXPECT_EQ(a->params, std::vector<std::string>({"width=800", "height=600"}));
  EXPECT_TRUE(a->shown);
  // Both pages can only be blocked in RunUntil at the same time if each page runs on a thread of
  // its own.
  ASSERT_TRUE(ProcessUntil([&] { return a->Waiting() && b->Waiting(); }));

  // Closing page a ends a's RunUntil. Its CustomBrowser then goes away, and the fake is released
  // once.
  a->Close();  // the user closes the first page
  ASSERT_TRUE(ProcessUntil([&] { return first.isNull(); }));
  EXPECT_FALSE(second.isNull());
  ASSERT_TRUE(ProcessUntil([] { return FakeBrowser::released.load() == 1; }));

  // Deleting the owner deletes its child second at once. The fake browser of that page is released
  // afterwards, while events are processed.
  owner.reset();  // the main window goes: the second page closes with it
  EXPECT_TRUE(second.isNull());
  EXPECT_TRUE(ProcessUntil([] { return FakeBrowser::released.load() == 2; }));

  // Only web pages open.
  for (const char *url : {"file:///etc/passwd", "javascript:alert(1)", "kvhttp://x/"}) {
    // For these non-web schemes no browser is made. The factory is never called, so made keeps its
    // two entries.
    CustomBrowser refused(url, nullptr, MakeFakeBrowser);
    EXPECT_EQ(refused.Browser(), nullptr) << url;
  }
  EXPECT_EQ(FakeBrowser::made.size(), 2u);
}

}  // namespace
