// The licence dialog: the release-notes link from the server when it is a
// web address, the product page otherwise, and every text escaped.
#include <QTextBrowser>
#include <gtest/gtest.h>

#include "account/kv_core.h"
#include "ui/settings/license_info.h"
#include "core/app/product.h"
#include "tests/kit/fakeaccount/fake_account_server.h"

namespace {

const QString kProductLink = QString("href=\"%1\"").arg(QF_PRODUCT_PAGE);

TEST(LicenseInfo, LinkIsAWebAddressAndTextsAreEscaped) {
  struct Case {
    QString releaseNotes;
    QString expectedHref;
  } cases[] = {
      {"https://notes.example/1.1.146", "href=\"https://notes.example/1.1.146\""},
      {"http://notes.example/a?b=1&c=2", "href=\"http://notes.example/a?b=1&amp;c=2\""},
      {"", kProductLink},
      {"javascript:alert(1)", kProductLink},
      {"file:///etc/passwd", kProductLink},
      {"https://\"><script>", kProductLink},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.releaseNotes.toStdString());
    const QString text = LicenseInfo::BuildText("Quillfern", "1.1.146", c.releaseNotes, nullptr);
    EXPECT_TRUE(text.contains(c.expectedHref)) << text.toStdString();
    EXPECT_FALSE(text.contains("<script>"));
  }
  const QString name = LicenseInfo::BuildText("<b>Q</b>", "1&2", "", nullptr);
  EXPECT_TRUE(name.contains("&lt;b&gt;Q&lt;/b&gt;"));
  EXPECT_TRUE(name.contains("1&amp;2"));
}

TEST(LicenseInfo, LicenceTextKeepsItsLinesAndItsAngleBrackets) {
  QString license;
  ASSERT_TRUE(LicenseInfo::ReadLicenseText(&license));
  ASSERT_TRUE(license.contains("<daniel@haxx.se>"));
  const QString text = LicenseInfo::BuildText("Quillfern", "1", "", &license);
  EXPECT_TRUE(text.contains("&lt;daniel@haxx.se&gt;"));
  EXPECT_EQ(text.count("<br/>"), 2 + license.count('\n'));
}

TEST(LicenseInfo, DialogLinksTheServersReleaseNotesOrTheProductPageWhenOffline) {
  FakeAccountServer server;
  server.SetVersionAnswer(
      "{\"version\":\"1.1.146\",\"release_note_url\":\"https://notes.example/146\","
      "\"download_url\":\"\",\"is_beta\":false,\"force_update\":false}");
  KvCore online("Quillfern");
  online.SetBaseUrl(server.BaseUrl().c_str());
  LicenseInfo withNotes(&online, nullptr);
  auto *browser = withNotes.findChild<QTextBrowser *>("ctlLicense");
  ASSERT_NE(browser, nullptr);
  // The dialog hands its links to the browser itself, so it can tell when
  // none opened (settings_shows_test).
  EXPECT_FALSE(browser->openLinks());
  EXPECT_TRUE(browser->toHtml().contains("https://notes.example/146"));
  EXPECT_EQ(withNotes.windowTitle(), "License Information");

  server.Http().Stop();
  KvCore offline("Quillfern");
  offline.SetBaseUrl(server.BaseUrl().c_str());
  LicenseInfo withoutServer(&offline, nullptr);
  EXPECT_TRUE(withoutServer.findChild<QTextBrowser *>("ctlLicense")->toHtml().contains(QF_PRODUCT_PAGE));
  EXPECT_TRUE(withoutServer.findChild<QTextBrowser *>("ctlLicense")->toHtml().contains("Crypto++"));
}

}  // namespace
