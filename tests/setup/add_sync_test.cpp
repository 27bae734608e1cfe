// The add-sync dialog's form and storage lists, signing in and connecting a
// side (no sign-in, OAuth through a fake sign-in object whose result comes
// from another thread), the texts handed to the plug-in, and the folder trees.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkProxy>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/sync/sync_object.h"
#include "setup/profile_text.h"
#include "tests/engine/fake_oauth.h"
#include "tests/kit/scripted_protocol.h"
#include "tests/setup/setup_fixture.h"
#include "ui/widgets/busy_indicator.h"

namespace {

// Tests the add-sync dialog against the in-memory store plug-in and a fake OAuth sign-in object
// whose saved state is the token document below. OAuthSideTest picks the alias protocol's sign-in
// kind through an environment variable and resets the fake's process-wide state before each test,
// so that state must be in place before OpenWithFakes installs the fake's factory. Each test
// chooses a storage, maybe presses Connect, and waits for the connect thread to fill the folder
// tree. It then checks what reached the plug-in through the store's statistics, which boxes the
// modal script answered, and what the log holds. Standalone tests cover item paths, the token
// block copy and reading account texts.
const char *const kToken = R"({"args":{"client_id":"c"},"results":{"access_token":"tok-secret-4711"}})";

// Fixture for a storage that needs sign-in: the alias protocol is told by environment knobs how to
// behave, and the fake authoriser replaces the dialog's real one.
class OAuthSideTest : public SetupTest {
 protected:
  void SetUp() override {
    SetupTest::SetUp();
    // The final 1 overwrites any value left by an earlier test;
    // FailuresShowTheBoxAndEnableTheListsAgain changes this knob per case and sets it back.
    setenv("QF_ALIAS_AUTH_TYPE", "2", 1);
    // These are static slots shared by every fake and every test, so they are reset here; Made
    // counts the fakes built and later tests compare against it.
    FakeOAuth::SavedState() = kToken;
    FakeOAuth::AuthorizeResult() = 0;
    FakeOAuth::Made() = 0;
  }
  AddSyncV2 *OpenWithFakes() {
    AddSyncV2 *dialog = OpenAddSync();
    // Both authoriser slots get the fake's factory; on a null dialog nothing is installed and the
    // caller's ASSERT_NE stops the test.
    if (dialog) dialog->SetAuthorizers(&FakeOAuth::Make, &FakeOAuth::Make);
    return dialog;
  }
  // Chooses the alias as source and presses Connect.
  void ConnectSource(AddSyncV2 *dialog) {
    // An ASSERT inside a void helper returns only from the helper, so a failed choice still lets
    // the caller go on and fail at its next check.
    ASSERT_TRUE(Choose(dialog->Form().ctlSourceProtocol, kAliasIds));
    dialog->Form().btnConnectSource->click();
  }
};

}  // namespace

TEST_F(SetupTest, FreshDialogStartState) {
  AddSyncV2 *dialog = OpenAddSync();
  ASSERT_NE(dialog, nullptr);
  AddSyncForm &f = dialog->Form();
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(dialog->windowTitle(), "Add Sync");
  EXPECT_EQ(f.ctlSourceProtocol->currentIndex(), -1);
  EXPECT_EQ(f.ctlTargetProtocol->currentIndex(), -1);
  EXPECT_EQ(f.ctlSourceProtocol->lineEdit()->placeholderText(), "Select sync from");
  EXPECT_EQ(f.ctlTargetProtocol->lineEdit()->placeholderText(), "Select sync to");
  // Each of these buttons is named in the failure message, so a wrongly enabled one is identified.
  for (QWidget *off : std::initializer_list<QWidget *>{f.btnConnectSource, f.btnConnectTarget, f.btnCreateFolderSource,
                                      f.btnCreateFolderTarget, f.btnOK})
    EXPECT_FALSE(off->isEnabled()) << off->objectName().toStdString();
  EXPECT_TRUE(f.btnAdvanced->isEnabled());
  EXPECT_TRUE(f.ctlBusy->isHidden());
  for (QPushButton *create : {f.btnCreateFolderSource, f.btnCreateFolderTarget})
    EXPECT_FALSE(create->icon().pixmap(16, 16).isNull()) << "the folder buttons show their icon";
  auto profile = dialog->Profile();
  // Default sync settings of a new profile, compared as compact JSON with sorted keys.
  EXPECT_EQ(CompactText(profile->settings), R"({"strategy":{"burst":false,"thread":1},"time":{"type":"auto"}})");
  // The guid must be a braced lower-case UUID, shaped like {0123abcd-0000-0000-0000-000000000000}.
  EXPECT_TRUE(QRegularExpression("^\\{[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\}$")
                  .match(QString::fromStdString(profile->guid)).hasMatch())
      << profile->guid;
  EXPECT_TRUE(profile->id.empty());
  // Exactly three storage kinds, listed with the same texts in the same order on both sides.
  ASSERT_EQ(f.ctlSourceProtocol->count(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(f.ctlSourceProtocol->itemText(i), f.ctlTargetProtocol->itemText(i));
    EXPECT_FALSE(f.ctlSourceProtocol->itemIcon(i).isNull());
  }
  // Each storage kind shows an icon of its own.
  EXPECT_NE(f.ctlSourceProtocol->itemIcon(0).pixmap(24, 24).toImage(),
            f.ctlSourceProtocol->itemIcon(1).pixmap(24, 24).toImage());
  // A click on the list's text opens it.
  QTest::mouseClick(f.ctlTargetProtocol->lineEdit(), Qt::LeftButton);
  EXPECT_TRUE(f.ctlTargetProtocol->view()->isVisible());
  f.ctlTargetProtocol->hidePopup();
  // A storage with sign-in only enables its Connect button.
  ASSERT_TRUE(Choose(f.ctlTargetProtocol, "ftp;ftps;ad_ftp"));
  EXPECT_TRUE(f.btnConnectTarget->isEnabled());
  EXPECT_FALSE(f.ctlTargetProtocol->isEditable());
  EXPECT_EQ(f.ctlTargetFolder->topLevelItemCount(), 0);
  EXPECT_EQ(modal.Count(), 0u);
}

// A storage without sign-in connects as soon as it is chosen; its Connect button stays disabled.
TEST_F(SetupTest, StorageWithoutSignInConnectsWithoutConnect) {
  store.AddFolder("/b");
  store.AddFolder("/a/x");
  store.AddFolder("/a/y");
  // A file must never show up in the tree; only folders are listed.
  store.AddFile("/a/file.txt", "not a folder");
  AddSyncV2 *dialog = OpenAddSync();
  ASSERT_NE(dialog, nullptr);
  AddSyncForm &f = dialog->Form();
  ASSERT_TRUE(Choose(f.ctlSourceProtocol, kAliasIds));
  EXPECT_FALSE(f.btnConnectSource->isEnabled());
  // The connect runs off the GUI thread; WaitConnected keeps processing events until the tree has
  // its root.
  ASSERT_TRUE(WaitConnected(dialog, f.ctlSourceFolder));
  QTreeWidgetItem *root = f.ctlSourceFolder->topLevelItem(0);
  EXPECT_EQ(root->text(0), "memstore");  // the root record's own name
  EXPECT_EQ(root->data(0, kFolderIdRole).toString(), "/");
  EXPECT_EQ(f.ctlSourceFolder->headerItem()->text(0), "memstore default");
  // The storage's icon at its natural aspect, not stretched to the label.
  const QPixmap account = f.ctlConnectedSource->pixmap(Qt::ReturnByValue);
  EXPECT_EQ(account.size(), QSize(16, 16));
  EXPECT_EQ(f.ctlConnectedSource->size(), QSize(16, 16));
  EXPECT_FALSE(f.ctlConnectedSource->hasScaledContents());
  // Folders are added as /b then /a but listed as a, b, and the file under /a is left out.
  EXPECT_EQ(ChildTexts(root), QStringList({"a", "b"}));
  const memstore::Stats stats = store.GetStats();
  // On this path no Connect call and no agent option reach the store, and the side keeps no
  // authenticator.
  EXPECT_EQ(stats.connects, 0u);
  EXPECT_EQ(stats.Option("agent"), "");
  EXPECT_EQ(dialog->Source().authenticator, nullptr);

  // Expanding twice adds nothing twice; a folder gone since stays; a folder
  // without subfolders loses its expander.
  QTreeWidgetItem *a = root->child(0);
  a->setExpanded(true);
  EXPECT_EQ(ChildTexts(a), QStringList({"x", "y"}));
  // The reset empties the store, so it now holds x and z under /a; after re-expanding, the tree
  // keeps y, keeps x once and adds only z.
  store.Set(memstore::kOptReset, "1");
  store.AddFolder("/a/x");
  store.AddFolder("/a/z");
  a->setExpanded(false);
  a->setExpanded(true);
  EXPECT_EQ(ChildTexts(a), QStringList({"x", "y", "z"}));
  QTreeWidgetItem *x = a->child(0);
  x->setExpanded(true);
  // x has no subfolders, so after its listing comes back it shows no expander.
  EXPECT_EQ(x->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicatorWhenChildless);
  // Listings finish asynchronously; waiting for the busy indicator to hide keeps the next steps
  // from racing a running listing.
  EXPECT_TRUE(ProcessUntil([&] { return f.ctlBusy->isHidden(); }));

  // A new folder under the selected one shows up; a nameless one is never asked for.
  x->setSelected(true);
  EXPECT_TRUE(f.btnCreateFolderSource->isEnabled());
  // The scripted answer fills the name prompt's line edit and accepts, so the click below returns
  // with the folder created.
  modal.OnDialog([](QDialog *ask) {
    ask->findChild<QLineEdit *>()->setText("new one");
    ask->accept();
  });
  f.btnCreateFolderSource->click();
  EXPECT_EQ(ChildTexts(x), QStringList({"new one"}));
  EXPECT_TRUE(store.Exists("/a/x/new one"));
  // The new item's path is built from the names below the top item, so it matches the path the
  // store received.
  EXPECT_EQ(AddSyncV2::GetItemPath(x->child(0)), "/a/x/new one");
}

TEST(ItemPath, JoinsNamesBelowTheTopItem) {
  QTreeWidgetItem top({"server root"});
  auto *child = new QTreeWidgetItem(&top, QStringList{"docs/"});
  auto *grandchild = new QTreeWidgetItem(child, QStringList{"2024"});
  auto *plain = new QTreeWidgetItem(&top, QStringList{"plain"});
  // The top item stands for the root, so its own text is ignored and the path is "/".
  EXPECT_EQ(AddSyncV2::GetItemPath(&top), "/");
  // A name that already ends in "/" is not given another one: "docs/" gives "/docs/" and its child
  // "2024" gives "/docs/2024".
  EXPECT_EQ(AddSyncV2::GetItemPath(child), "/docs/");
  EXPECT_EQ(AddSyncV2::GetItemPath(grandchild), "/docs/2024");
  EXPECT_EQ(AddSyncV2::GetItemPath(plain), "/plain");

  // The local root: the computer on top, the "/" file system below it.
  QTreeWidgetItem computer({"/"});
  auto *root = new QTreeWidgetItem(&computer, QStringList{"/"});
  auto *home = new QTreeWidgetItem(root, QStringList{"home"});
  auto *user = new QTreeWidgetItem(home, QStringList{"user"});
  auto *media = new QTreeWidgetItem(&computer, QStringList{"/media/usb"});
  EXPECT_EQ(AddSyncV2::GetItemPath(root), "/");
  EXPECT_EQ(AddSyncV2::GetItemPath(home), "/home");
  EXPECT_EQ(AddSyncV2::GetItemPath(user), "/home/user");
  EXPECT_EQ(AddSyncV2::GetItemPath(media), "/media/usb");
}

TEST(TokenBlock, ADocumentThatDoesNotFitGivesNull) {
  // kTokenBlockSize - 1 characters plus the terminating NUL fill the block exactly; the test
  // releases the block with free.
  char *fits = CopyToTokenBlock(std::string(kTokenBlockSize - 1, 'a'));
  ASSERT_NE(fits, nullptr);
  EXPECT_EQ(fits[kTokenBlockSize - 1], '\0');
  free(fits);
  // One character more leaves no room for the NUL, so the copy gives null.
  EXPECT_EQ(CopyToTokenBlock(std::string(kTokenBlockSize, 'a')), nullptr);
}

TEST_F(OAuthSideTest, SignsInThroughTheAuthoriserAndConnectsOnItsThread) {
  AddSyncV2 *dialog = OpenWithFakes();
  ASSERT_NE(dialog, nullptr);
  AddSyncForm &f = dialog->Form();
  ConnectSource(dialog);
  // The sign-in result arrives from another thread and the connect runs on its own thread, so the
  // test waits instead of checking right away.
  ASSERT_TRUE(WaitConnected(dialog, f.ctlSourceFolder));
  EXPECT_EQ(modal.Count(), 0u);
  EXPECT_TRUE(f.btnConnectSource->isEnabled());
  EXPECT_TRUE(f.ctlTargetProtocol->isEnabled());
  // The request handed to the authoriser.
  const JsonObject request(FakeOAuth::LastLoaded().c_str());
  // The fake records the last request it loaded; its window parameters are compared as compact
  // JSON.
  EXPECT_EQ(CompactText(request.Get("params")), R"({"height":400,"title":"Wait for authenticate...","width":400})");
  EXPECT_EQ(ProfileText(request, "/args/type"), kAliasIds);
  // The request names the device id of the running core as its guid.
  EXPECT_EQ(ProfileText(request, "/args/guid"), window->GetCore()->GetDeviceId());
  EXPECT_EQ(ProfileText(request, "/args/app"), "Quillfern");
  EXPECT_EQ(ProfileText(request, "/args/version"), "1.1.146");
  EXPECT_FALSE(ProfileText(request, "/args/name").empty());
  EXPECT_EQ(ProfileText(request, "/protocol"), kAliasIds);
  EXPECT_TRUE(request.Has("/urls/auth") && request.Has("/urls/token"));
  // What the plug-in received: the saved state with the global proxy group.
  const memstore::Stats stats = store.GetStats();
  EXPECT_EQ(stats.connects, 1u);
  EXPECT_EQ(stats.Option("agent"), "Quillfern");
  const JsonObject auth(stats.lastAuth.c_str());
  // The plug-in receives the fake's saved state with the access token untouched.
  EXPECT_EQ(ProfileText(auth, "/results/access_token"), "tok-secret-4711");
  // The token must never be written to the log.
  EXPECT_FALSE(log.Contains("tok-secret-4711"));
  // The side's own document keeps the option group with only the global proxy setting, none of the
  // proxy's values.
  EXPECT_EQ(CompactText(dialog->Source().authJson.Get("/opts")), R"([{"data":[{"proxy_setting":"global"}]}])");

  // Connect again: "Already authorized"; No keeps everything, Yes signs in anew.
  modal.Answer("Authorize with another account?", QMessageBox::No);
  std::shared_ptr<IAuth> first = dialog->Source().authenticator;
  f.btnConnectSource->click();
  // One "You've authorized" box, the same authenticator, the same tree and no new fake show that
  // No changed nothing.
  EXPECT_EQ(modal.CountText("You've authorized"), 1);
  EXPECT_EQ(dialog->Source().authenticator, first);
  EXPECT_EQ(f.ctlSourceFolder->topLevelItemCount(), 1);
  EXPECT_EQ(FakeOAuth::Made(), 1);
  // Drops the test's extra reference so the dialog holds the authenticator alone again.
  first.reset();
}

TEST_F(OAuthSideTest, OptionFieldsCarryTheApplicationProxy) {
  // Each case pairs an application proxy with the option_fields text the plug-in must receive.
  struct Case {
    QNetworkProxy proxy;
    const char *options;
  } cases[] = {
      {QNetworkProxy(QNetworkProxy::NoProxy),
       R"([{"data":[{"proxy_host":{"value":""},"proxy_password":{"value":""},"proxy_port":{"value":"0"},"proxy_setting":"global","proxy_type":{"value":"No proxy"},"proxy_user":{"value":""}}]}])"},
      {QNetworkProxy(QNetworkProxy::Socks5Proxy, "socks.test", 1080, "su", "socks-secret"),
       R"([{"data":[{"proxy_host":{"value":"socks.test"},"proxy_password":{"value":"socks-secret"},"proxy_port":{"value":"1080"},"proxy_setting":"global","proxy_type":{"value":"SOCKS5"},"proxy_user":{"value":"su"}}]}])"},
      {QNetworkProxy(QNetworkProxy::HttpProxy, "http.test", 3128),
       R"([{"data":[{"proxy_host":{"value":"http.test"},"proxy_password":{"value":""},"proxy_port":{"value":"3128"},"proxy_setting":"global","proxy_type":{"value":"HTTP with TUNNEL"},"proxy_user":{"value":""}}]}])"},
      {QNetworkProxy(QNetworkProxy::HttpCachingProxy, "cache.test", 8080),
       R"([{"data":[{"proxy_host":{"value":"cache.test"},"proxy_password":{"value":""},"proxy_port":{"value":"8080"},"proxy_setting":"global","proxy_user":{"value":""}}]}])"},
  };
  // Worked mapping from the cases: no proxy gives type "No proxy" and port "0", SOCKS5 gives
  // "SOCKS5", an HTTP proxy gives "HTTP with TUNNEL", and a caching proxy gives no proxy_type
  // entry at all.
  for (const Case &c : cases) {
    // The application proxy is process-wide, so it is set back to no proxy after the loop.
    QNetworkProxy::setApplicationProxy(c.proxy);
    AddSyncV2 *dialog = OpenWithFakes();
    ASSERT_NE(dialog, nullptr);
    ConnectSource(dialog);
    ASSERT_TRUE(WaitConnected(dialog, dialog->Form().ctlSourceFolder));
    // The proxy's host name is printed on failure to tell the cases apart.
    EXPECT_EQ(store.GetStats().Option("option_fields"), c.options) << c.proxy.hostName().toStdString();
    // The side's own document keeps the group without the proxy's values.
    EXPECT_EQ(CompactText(dialog->Source().authJson.Get("/opts")),
              R"([{"data":[{"proxy_setting":"global"}]}])");
    // Each case's dialog is closed before the next one is opened.
    dialog->reject();
  }
  QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
  // The SOCKS password reaches the plug-in but never the log.
  EXPECT_FALSE(log.Contains("socks-secret"));
  // A saved state with option groups: every proxy field is overwritten, a
  // proxy type without a name keeps its entry.
  FakeOAuth::SavedState() =
      R"({"results":{},"opts":[{"data":[{"charset":{"value":"Auto"}}]},{"data":[{"proxy_type":{"value":"SOCKS4"},"proxy_host":{"value":"old"}}]}]})";
  QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpCachingProxy, "cache.test", 8080));
  AddSyncV2 *dialog = OpenWithFakes();
  ConnectSource(dialog);
  ASSERT_TRUE(WaitConnected(dialog, dialog->Form().ctlSourceFolder));
  QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
  // Only fields the group already has are written: host "old" becomes cache.test, SOCKS4 stays
  // because a caching proxy has no type name, the charset group is untouched, and no port, user,
  // password or proxy_setting entries are added.
  EXPECT_EQ(store.GetStats().Option("option_fields"),
            R"([{"data":[{"charset":{"value":"Auto"}}]},{"data":[{"proxy_host":{"value":"cache.test"},"proxy_type":{"value":"SOCKS4"}}]}])");
}

TEST_F(OAuthSideTest, FailuresShowTheBoxAndEnableTheListsAgain) {
  // Every failure box is answered Ok so the loop is never blocked.
  modal.Answer("has failed", QMessageBox::Ok);
  struct Case {
    const char *what;
    // arrange runs after the storage is chosen and before Connect is pressed.
    std::function<void(AddSyncV2 *)> arrange;
  } cases[] = {
      {"refused sign-in", [](AddSyncV2 *) { FakeOAuth::AuthorizeResult() = 7003; }},
      {"refused Connect", [this](AddSyncV2 *) { store.FailConnects(1); }},
      {"saved state is no JSON", [](AddSyncV2 *) { FakeOAuth::SavedState() = "not json"; }},
      {"no sign-in object", [](AddSyncV2 *d) { d->SetAuthorizers(nullptr, nullptr); }},
      {"unknown sign-in kind", [](AddSyncV2 *) { setenv("QF_ALIAS_AUTH_TYPE", "3", 1); }},
      {"no protocol object", [](AddSyncV2 *) { setenv("QF_ALIAS_NO_OBJECT", "1", 1); }},
      {"field list unreadable", [](AddSyncV2 *) { setenv("QF_ALIAS_AUTH_FIELDS", "fail", 1); }},
      {"field list is no JSON", [](AddSyncV2 *) { setenv("QF_ALIAS_AUTH_FIELDS", "{\"protocol\":", 1); }},
      {"field list is no object", [](AddSyncV2 *) { setenv("QF_ALIAS_AUTH_FIELDS", "[1,2]", 1); }},
      {"credential form with a broken field list",
       [](AddSyncV2 *) {
         setenv("QF_ALIAS_AUTH_TYPE", "4", 1);
         setenv("QF_ALIAS_AUTH_FIELDS", "[{\"data\":", 1);
       }},
  };
  // The modal script keeps every box seen across cases, so this counts the failure boxes so far.
  int boxes = 0;
  for (const Case &c : cases) {
    FakeOAuth::AuthorizeResult() = 0;
    FakeOAuth::SavedState() = kToken;
    // Clears every knob an earlier case set, so each case starts from the plain OAuth setup.
    for (const char *knob : kAliasKnobs) unsetenv(knob);
    setenv("QF_ALIAS_AUTH_TYPE", "2", 1);
    AddSyncV2 *dialog = OpenWithFakes();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(Choose(dialog->Form().ctlSourceProtocol, kAliasIds));
    // Replacing the authorisers here, after OpenWithFakes, is what leaves the dialog without a
    // sign-in object.
    c.arrange(dialog);
    const auto connectsBefore = store.GetStats().connects;
    dialog->Form().btnConnectSource->click();
    // The box may come from another thread's result, so events are processed until one more
    // failure box has appeared, giving up after the limit of 30.
    ASSERT_TRUE(ProcessUntil([&] { return modal.CountText("has failed") == boxes + 1; }, 30)) << c.what;
    ++boxes;
    // The box text names the chosen storage by the text shown in its list.
    EXPECT_EQ(modal.Seen().back().text, QString("Authentication with %1 has failed")
                                            .arg(dialog->Form().ctlSourceProtocol->currentText()))
        << c.what;
    ASSERT_TRUE(ProcessUntil([&] { return dialog->Form().ctlBusy->isHidden(); })) << c.what;
    EXPECT_EQ(dialog->Source().authenticator, nullptr) << c.what;
    EXPECT_TRUE(dialog->Form().ctlSourceProtocol->isEnabled()) << c.what;
    EXPECT_TRUE(dialog->Form().ctlTargetProtocol->isEnabled()) << c.what;
    // Every failure leaves no authenticator, both lists enabled and no tree.
    EXPECT_EQ(dialog->Form().ctlSourceFolder->topLevelItemCount(), 0) << c.what;
    // Refusing Connect is the only case in which the plug-in's Connect is reached; in every other
    // case the count must not move.
    if (std::string(c.what) != "refused Connect")
      EXPECT_EQ(store.GetStats().connects, connectsBefore) << c.what;
    dialog->reject();
  }
  // A storage without sign-in whose plug-in gives no object fails the same way.
  for (const char *knob : kAliasKnobs) unsetenv(knob);
  setenv("QF_ALIAS_NO_OBJECT", "1", 1);
  AddSyncV2 *dialog = OpenWithFakes();
  ASSERT_TRUE(Choose(dialog->Form().ctlSourceProtocol, kAliasIds));
  ASSERT_TRUE(ProcessUntil([&] { return modal.CountText("has failed") == boxes + 1; }, 30));
  EXPECT_TRUE(dialog->Form().ctlBusy->isHidden());
  EXPECT_TRUE(dialog->Form().ctlSourceProtocol->isEnabled());
  EXPECT_EQ(dialog->Form().ctlSourceFolder->topLevelItemCount(), 0);
}

TEST_F(OAuthSideTest, ANewStorageChoiceDropsTheEarlierSignIn) {
  AddSyncV2 *dialog = OpenWithFakes();
  ASSERT_NE(dialog, nullptr);
  ConnectSource(dialog);
  ASSERT_TRUE(WaitConnected(dialog, dialog->Form().ctlSourceFolder));
  ASSERT_NE(dialog->Source().authenticator, nullptr);
  ASSERT_TRUE(dialog->Source().authJson.IsValid() && dialog->Source().authJson.Node().isObject());
  // Local folders now: no sign-in of the cloud drive may reach the profile.
  ASSERT_TRUE(Choose(dialog->Form().ctlSourceProtocol, "pebblefold"));
  EXPECT_EQ(dialog->Source().authenticator, nullptr);
  EXPECT_FALSE(dialog->Source().authJson.IsValid() && dialog->Source().authJson.Node().isObject());
  ASSERT_TRUE(WaitConnected(dialog, dialog->Form().ctlSourceFolder));
  EXPECT_EQ(dialog->Form().ctlSourceFolder->topLevelItemCount(), 1);
  // The local storage's connect adds no Connect call to the store, so the count stays at the one
  // from the cloud connect.
  EXPECT_EQ(store.GetStats().connects, 1u);
  EXPECT_EQ(modal.Count(), 0u);
}

TEST(AccountTexts, ReadAsUtf8FromAZeroedBuffer) {
  struct Case {
    const char *what;
    std::string written;  // bytes the plug-in writes, without a NUL of its own
    int result;
    QString shown;
  } cases[] = {
      {"UTF-8", "Zo\xC3\xAB \xE2\x9C\x93@example.org", 0, QString::fromUtf8("Zoë ✓@example.org")},
      {"filling the buffer", std::string(512, 'a'), 0, QString(512, QLatin1Char('a'))},
      {"failure", "ignored", 6, QString()},
  };
  for (const Case &c : cases) {
    auto plugin = std::make_shared<ScriptedProtocol>();
    // The callback copies at most *len bytes and never a NUL, so AccountText must hand over a
    // zeroed buffer for the text to end where the writing ends.
    plugin->onDisplayName = [&](char *buf, int *len) {
      memcpy(buf, c.written.data(), std::min<size_t>(c.written.size(), *len));
      return c.result;
    };
    // The 512-byte write still reads as exactly 512 characters, and a nonzero result gives an
    // empty text whatever was written.
    EXPECT_EQ(AccountText(plugin), c.shown) << c.what;
  }
  // No plug-in gives an empty text.
  EXPECT_EQ(AccountText(nullptr), QString());
}

TEST_F(OAuthSideTest, TokensOnDemandComeFromAFreshAuthoriser) {
  AddSyncV2 *dialog = OpenWithFakes();
  ConnectSource(dialog);
  ASSERT_TRUE(WaitConnected(dialog, dialog->Form().ctlSourceFolder));
  std::shared_ptr<IProtocol_V2> object = dialog->Source().instance;
  // The fakes built so far, so the next check can prove one more was made.
  const int made = FakeOAuth::Made();
  // The token comes from a fresh fake that loads this request and returns its saved state; the
  // memory is released through the dialog's FreeMem.
  char *token = dialog->ValidateCredentials(object.get(), R"({"args":{"resource":"r1"}})");
  ASSERT_NE(token, nullptr);
  EXPECT_EQ(std::string(token), kToken);
  dialog->FreeMem(token);
  EXPECT_EQ(FakeOAuth::Made(), made + 1);
  // The request's args are handed to the fake unchanged.
  EXPECT_EQ(ProfileText(JsonObject(FakeOAuth::LastLoaded().c_str()), "/args/resource"), "r1");
  // A state that does not fit the block gives no token at all.
  FakeOAuth::SavedState() = std::string(kTokenBlockSize, 'x');
  EXPECT_EQ(dialog->ValidateCredentials(object.get(), "{}"), nullptr);
  // A requester of no side's plug-in gets nothing.
  ScriptedProtocol stranger;
  EXPECT_EQ(dialog->ValidateCredentials(&stranger, "{}"), nullptr);
}

TEST_F(OAuthSideTest, DialogClosedWhileConnectingWaitsForItsThread) {
  AddSyncV2 *dialog = OpenWithFakes();
  ConnectSource(dialog);
  // Destroyed as soon as the sign-in result started the connect thread.
  ASSERT_TRUE(ProcessUntil([&] {
    return !dialog->Form().ctlBusy->isHidden() || dialog->Form().ctlSourceFolder->topLevelItemCount() > 0;
  }));
  // Deleting the dialog must wait for its connect thread; processing events afterwards lets any
  // queued result arrive at no dialog.
  delete dialog;
  QCoreApplication::processEvents();
  // At most the one Connect already started reaches the store.
  EXPECT_LE(store.GetStats().connects, 1u);
}
