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

TEST(LicenseInfo, DialogLinksTheKeptReleaseNotesAndNeverAsksTheServerItself) {
  FakeAccountServer server;
  server.SetVersionAnswer(
      "{\"version\":\"1.1.146\",\"release_note_url\":\"https://notes.example/146\","
      "\"download_url\":\"\",\"is_beta\":false,\"force_update\":false}");
  KvCore core("Quillfern");
  core.SetBaseUrl(server.BaseUrl().c_str());
  // No record kept yet: the product page, and no request (nothing waits).
  LicenseInfo before(&core, nullptr);
  auto *text = before.findChild<QTextBrowser *>("ctlLicense");
  ASSERT_NE(text, nullptr);
  // The dialog hands its links to the browser itself, so it can tell when
  // none opened (settings_shows_test).
  EXPECT_FALSE(text->openLinks());
  EXPECT_TRUE(text->toHtml().contains(QF_PRODUCT_PAGE));
  EXPECT_TRUE(text->toHtml().contains("Crypto++"));
  EXPECT_EQ(before.windowTitle(), "License Information");
  EXPECT_TRUE(server.Requests(FakeAccountServer::Call::Version).empty());
  // The record comes: the open dialog links its notes.
  const VersionInfo record = core.GetVersionInfo();
  before.ShowVersionRecord(record);
  EXPECT_TRUE(text->toHtml().contains("https://notes.example/146"));
  EXPECT_TRUE(text->toHtml().contains("Crypto++"));
  // A dialog opened once the record is kept links the notes at once.
  LicenseInfo after(&core, nullptr);
  EXPECT_TRUE(after.findChild<QTextBrowser *>("ctlLicense")->toHtml().contains("https://notes.example/146"));
  EXPECT_EQ(server.Requests(FakeAccountServer::Call::Version).size(), 1u);
}

}  // namespace
