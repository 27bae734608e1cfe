// The credential form: URL, port and SSL kept in step, anonymous login, the
// proxy choice, and OK testing the login through the plug-in's Connect.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QNetworkProxy>
#include <QPushButton>
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "common/json_object.h"
#include "contract/exports.h"
#include "core/sync/protocol_item.h"
#include "setup/auth_template.h"
#include "core/plugins/protocol_manager_ext.h"
#include "tests/kit/memstore/memstore_control.h"
#include "tests/kit/modal_script.h"

namespace {

// Tests the credential form that is built from a document of sign-in field groups and optional
// proxy option groups, against a real memstore plug-in loaded at run time. FormTest resets the
// default store and builds a protocol object bound to a protocol manager, and Load makes a fresh
// form, gives it that manager and loads the document. Widgets are then found by field key, because
// each key is also the widget's object name. Pressing OK checks the required entries, calls the
// plug-in's Connect, and then either accepts the form or shows a box that the modal script
// answers. The tests read the outcome from the store's statistics, the script's record and the
// saved or collected entries.
const char *const kAuths = R"([{"name":"Connect Information","default_visible":"expanded","optional":"false","data":[
  {"url":{"value":"string","label":"URL"}},{"port":{"value":"string","label":"Port","optional":true}},
  {"ssl":{"value":"boolean","label":"SSL/TLS"}},{"anonymous":{"value":"boolean","label":"Anonymous"}},
  {"user":{"value":"string","label":"User","optional":true}},
  {"password":{"value":"password","label":"Password","optional":true}}]}])";
// Proxy group in field order type, host, port, user, password; the tests index data[1] and data[2]
// by this order, and the sign-in group puts user at data[4].
const char *const kOpts = R"([{"name":"Proxy","default_visible":"collapsed","optional":"true","data":[
  {"proxy_type":{"value":"string:None/SOCKS5","label":"Type"}},{"proxy_host":{"value":"string","label":"Host"}},
  {"proxy_port":{"value":"string","label":"Port"}},{"proxy_user":{"value":"string","label":"User"}},
  {"proxy_password":{"value":"password","label":"Password"}}]}])";

// A memstore protocol object of the "default" store (not a control object:
// its Connect calls are counted and can be failed).
std::shared_ptr<IProtocol_V2> MemstoreObject(IProtocolManager *manager = nullptr) {
  // Any failure to load the library, to find GetProtocol, or a false return from GetProtocol gives
  // null.
  void *library = dlopen(memstore::PluginPath().c_str(), RTLD_NOW | RTLD_LOCAL);
  auto get = library ? reinterpret_cast<PFN_GetProtocol>(dlsym(library, "GetProtocol")) : nullptr;
  IProtocol_V2 *object = nullptr;
  if (!get || !get("", manager, &object)) return nullptr;
  return WrapProtocolObject(object);
}

struct FormTest : ::testing::Test {
  FormTest() { store.Reset(); }
  void Load(const char *ids, bool withOpts = true) {
    // Each call replaces the previous form, so a test can load a second form of the same plug-in.
    form = std::make_unique<AuthTemplate>(object, ids, "FTP", nullptr);
    form->SetManager(&manager);
    JsonObject document;
    document.Set("auths", JsonObject(kAuths));
    if (withOpts) document.Set("opts", JsonObject(kOpts));
    // An ASSERT in this void helper returns only from Load, not from the test.
    ASSERT_TRUE(form->Load(document.ToString().c_str()));
  }
  template <typename W>
  W *Find(const char *name) {
    return form->findChild<W *>(name);
  }
  void Click() { Find<QPushButton>("btnOK")->click(); }

  // The store control is declared first so the store exists for the whole fixture; the constructor
  // body resets it after all members are built.
  memstore::Control store{"default"};
  ProtocolManagerExt manager;
  // The initializer passes &manager, which works only because manager is declared above and built
  // first.
  std::shared_ptr<IProtocol_V2> object = MemstoreObject(&manager);
  std::unique_ptr<AuthTemplate> form;
  ModalScript modal;
};

}  // namespace

// A refused sign-in keeps the credentials advice and adds the server's reply;
// a host that cannot be reached says so instead of blaming the credentials.
// The reason is never stored with the profile's values.
TEST_F(FormTest, AFailedLoginShowsItsCause) {
  Load("ftp;ftps;ad_ftp");
  Find<QLineEdit>("url")->setText("ftp://host");
  Find<QLineEdit>("user")->setText("alice");
  modal.Answer("", QMessageBox::Ok);
  // One failed Connect whose reply is the store's default login error, shown as the informative
  // text.
  store.FailConnects(1);
  Click();
  ASSERT_EQ(modal.Count(), 1u);
  EXPECT_EQ(modal.Seen()[0].text, "Please check login credentials again");
  EXPECT_EQ(modal.Seen()[0].informative, "530 Login incorrect");

  // A reply that reads as an unreachable host gives a "Cannot connect" box instead, so the
  // credentials advice is still counted only once.
  store.FailConnectsWith(1, "Could not resolve host: nowhere.invalid");
  Click();
  ASSERT_EQ(modal.Count(), 2u);
  EXPECT_EQ(modal.Seen()[1].text, "Cannot connect : Could not resolve host: nowhere.invalid");
  EXPECT_EQ(modal.CountText("credentials"), 1);
  EXPECT_NE(form->result(), QDialog::Accepted);

  // A count of zero stops the failing, so this OK is accepted, and the failure reason is not kept
  // among the manager's values.
  store.FailConnectsWith(0, "");
  Click();
  EXPECT_EQ(form->result(), QDialog::Accepted);
  EXPECT_EQ(manager.ToJson().ToString().find("last_error"), std::string::npos);
}

TEST_F(FormTest, UrlPortAndSslFollowEachOther) {
  struct Case {
    const char *ids, *url;
    bool ssl;
    const char *port;
  } cases[] = {{"dav", "https://host:8443/dav", true, "8443"},
               {"dav", "http://host/dav", false, ""},
               {"ftp;ftps;ad_ftp", "ftps://host:990", true, "990"},
               {"ftp;ftps;ad_ftp", "ftp://host", false, ""}};
  for (const Case &c : cases) {
    Load(c.ids);
    Find<QLineEdit>("url")->setText(c.url);
    // setText does not emit textEdited, so the signal is sent by hand to run the form's URL
    // handling.
    emit Find<QLineEdit>("url")->textEdited(c.url);
    EXPECT_EQ(Find<QCheckBox>("ssl")->isChecked(), c.ssl) << c.url;
    EXPECT_EQ(Find<QLineEdit>("port")->text(), c.port) << c.url;
  }
  Load("dav");
  Find<QLineEdit>("url")->setText("https://host:8443/dav");
  Find<QCheckBox>("ssl")->setChecked(true);
  Find<QCheckBox>("ssl")->setChecked(false);
  EXPECT_EQ(Find<QLineEdit>("url")->text(), "http://host:8443/dav");
  Load("ftp;ftps;ad_ftp");
  Find<QLineEdit>("url")->setText("ftp://host");
  Find<QCheckBox>("ssl")->setChecked(true);
  EXPECT_EQ(Find<QLineEdit>("url")->text(), "ftps://host");
  // Editing the port to 21 writes it into the URL; 0 removes the port from the URL again.
  emit Find<QLineEdit>("port")->textEdited("21");
  EXPECT_EQ(Find<QLineEdit>("url")->text(), "ftps://host:21");
  emit Find<QLineEdit>("port")->textEdited("0");
  EXPECT_EQ(Find<QLineEdit>("url")->text(), "ftps://host");
}

TEST_F(FormTest, AnonymousAndProxyFields) {
  Load("ftp;ftps;ad_ftp");
  Find<QLineEdit>("user")->setText("u");
  // Anonymous login clears the user and disables user and password until it is unchecked.
  Find<QCheckBox>("anonymous")->setChecked(true);
  EXPECT_TRUE(Find<QLineEdit>("user")->text().isEmpty());
  EXPECT_FALSE(Find<QLineEdit>("user")->isEnabled());
  EXPECT_FALSE(Find<QLineEdit>("password")->isEnabled());
  Find<QCheckBox>("anonymous")->setChecked(false);
  EXPECT_TRUE(Find<QLineEdit>("password")->isEnabled());

  // The proxy list starts at the application setting, with every proxy field disabled and empty.
  EXPECT_EQ(Find<QComboBox>("proxy_type")->currentText(), "Use Application Setting");
  for (const char *name : {"proxy_host", "proxy_port", "proxy_user", "proxy_password"}) {
    EXPECT_FALSE(Find<QLineEdit>(name)->isEnabled()) << name;
    EXPECT_TRUE(Find<QLineEdit>(name)->text().isEmpty()) << name;
  }
}

TEST_F(FormTest, OkLogsInAndKeepsTheEntriesAfterARefusal) {
  Load("ftp;ftps;ad_ftp");
  modal.Answer("Please check login credentials again", QMessageBox::Ok);
  // The application proxy is process-wide and is set back to no proxy once the form has been
  // accepted.
  QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::Socks5Proxy, "proxy.test", 1080, "pu", "pp"));
  Find<QLineEdit>("url")->setText("ftp://host");
  Find<QLineEdit>("user")->setText("alice");
  store.FailConnects(1);
  // The refused login keeps the form open and the user's entries in place.
  Click();
  EXPECT_EQ(modal.CountText("Please check login credentials again"), 1);
  EXPECT_EQ(Find<QLineEdit>("user")->text(), "alice");
  EXPECT_NE(form->result(), QDialog::Accepted);

  // Index 0 is the application setting, then the group's own choices, so index 2 is SOCKS5.
  Find<QComboBox>("proxy_type")->setCurrentIndex(2);  // SOCKS5: the storage's own choice
  Click();
  EXPECT_EQ(form->result(), QDialog::Accepted);
  QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
  const memstore::Stats stats = store.GetStats();
  EXPECT_EQ(stats.connects, 2u);
  const JsonObject connected(stats.lastAuth.c_str());
  // lastAuth holds the sign-in groups as sent to Connect, with the URL at data[0].
  EXPECT_EQ(connected.Node()[0]["data"][0]["url"]["value"].asString(), "ftp://host");
  // The plug-in's copy carries the application proxy; the saved one does not.
  const JsonObject options(stats.Option("option_fields").c_str());
  EXPECT_EQ(options.Node()[0]["data"][1]["proxy_host"]["value"].asString(), "proxy.test");
  EXPECT_EQ(options.Node()[0]["data"][2]["proxy_port"]["value"].asString(), "1080");
  const JsonObject saved(form->Save().c_str());
  EXPECT_EQ(saved.Node()["auths"][0]["data"][4]["user"]["value"].asString(), "alice");
  EXPECT_EQ(saved.Node()["opts"][0]["data"][0]["proxy_setting"].asString(), "protocol");
  EXPECT_EQ(saved.Node()["opts"][0]["data"][1]["proxy_host"]["value"].asString(), "");
}

TEST_F(FormTest, AnEmptyRequiredEntryNeverReachesConnect) {
  Load("ftp;ftps;ad_ftp", false);
  modal.Answer("Please input URL.", QMessageBox::Ok);
  // An empty URL stops at the "Please input URL." box, and Connect is never called.
  Click();
  EXPECT_EQ(modal.CountText("Please input URL."), 1);
  EXPECT_EQ(store.GetStats().connects, 0u);
  EXPECT_NE(form->result(), QDialog::Accepted);
  // Without option groups the saved document has none either.
  Find<QLineEdit>("url")->setText("ftp://host");
  Click();
  EXPECT_EQ(form->result(), QDialog::Accepted);
  // Loaded without proxy groups, neither the saved document nor the plug-in's options have any.
  EXPECT_FALSE(JsonObject(form->Save().c_str()).Has("opts"));
  EXPECT_EQ(store.GetStats().Option("option_fields"), "");
}

TEST_F(FormTest, EntriesComeBackIntoANewFormOfTheSamePlugin) {
  struct Case {
    bool anonymous;
    QString url, user, password;
  } cases[] = {
      {false, "ftps://host:2121/", "alice", "pa ss\"w"},
      {true, "ftp://host", "", ""},
      {false, "", "bob", ""},  // a missing URL is kept as it is, without asking
  };
  for (const Case &c : cases) {
    Load("ftp;ftps;ad_ftp");
    Find<QCheckBox>("anonymous")->setChecked(c.anonymous);
    Find<QLineEdit>("url")->setText(c.url);
    // Sending textEdited lets SSL and port follow the URL before the entries are collected.
    emit Find<QLineEdit>("url")->textEdited(c.url);
    Find<QLineEdit>("user")->setText(c.user);
    Find<QLineEdit>("password")->setText(c.password);
    Find<QComboBox>("proxy_type")->setCurrentIndex(2);
    // Entries gathers what was typed without checking it, so even the empty URL raises no box.
    const std::string entries = form->Entries();
    EXPECT_EQ(modal.Count(), 0u) << "collecting the entries asks nothing";

    Load("ftp;ftps;ad_ftp");
    form->RestoreEntries(entries);
    const std::string url = c.url.toStdString();
    EXPECT_EQ(Find<QLineEdit>("url")->text(), c.url) << url;
    EXPECT_EQ(Find<QCheckBox>("ssl")->isChecked(), c.url.startsWith("ftps")) << url;
    EXPECT_EQ(Find<QLineEdit>("port")->text(), c.url.contains("2121") ? "2121" : "") << url;
    EXPECT_EQ(Find<QCheckBox>("anonymous")->isChecked(), c.anonymous) << url;
    EXPECT_EQ(Find<QLineEdit>("user")->text(), c.user) << url;
    EXPECT_EQ(Find<QLineEdit>("password")->text(), c.password) << url;
    EXPECT_EQ(Find<QLineEdit>("password")->isEnabled(), !c.anonymous) << url;
    EXPECT_EQ(Find<QComboBox>("proxy_type")->currentText(), "SOCKS5") << url;
  }
  Load("ftp;ftps;ad_ftp");
  // Empty and unreadable entries are ignored and leave the new form's URL empty.
  form->RestoreEntries("");
  form->RestoreEntries("not json");
  EXPECT_TRUE(Find<QLineEdit>("url")->text().isEmpty());
}

TEST_F(FormTest, AuthorizeReportsOnlyAnAcceptedForm) {
  struct Callback : IAuthCallback_V1 {
    std::vector<int> results;
    // Records each result so the test sees whether the callback was called at all and with what.
    void OnAuthResult(int error) override { results.push_back(error); }
    int GetParentWindow() override { return 0; }
  } callback;
  Load("ftp;ftps;ad_ftp");
  // The modal script answers the form shown by Authorize; a rejected form returns false and never
  // calls back.
  modal.OnDialog([](QDialog *dialog) { dialog->reject(); });
  EXPECT_FALSE(form->Authorize(&callback));
  EXPECT_TRUE(callback.results.empty());
  modal.OnDialog([](QDialog *dialog) {
    dialog->findChild<QLineEdit *>("url")->setText("ftp://host");
    dialog->findChild<QPushButton *>("btnOK")->click();
  });
  // An accepted form returns true and reports 0 exactly once.
  EXPECT_TRUE(form->Authorize(&callback));
  EXPECT_EQ(callback.results, std::vector<int>({0}));
  // The form itself hands out no token.
  EXPECT_EQ(form->ValidateCredentials(nullptr, "{}"), nullptr);
}
