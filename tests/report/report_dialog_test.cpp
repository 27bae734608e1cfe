// The run report: rows from any thread, shown only when it holds a row, and
// retitled on a language change.
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QTranslator>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <thread>

#include "common/qt_formatting.h"
#include "account/report/report.h"
#include "tests/kit/secret_texts.h"

namespace {

// Answers only for the "Report" context and only the two column titles. A null string for anything
// else leaves Qt to fall back to the source text, so every other text stays English.
class GermanReport : public QTranslator {
 public:
  QString translate(const char *context, const char *source, const char *, int) const override {
    if (QByteArray(context) != "Report") return {};
    if (QByteArray(source) == "File") return "Datei";
    if (QByteArray(source) == "Reason") return "Grund";
    return {};
  }
  // QTranslator's own isEmpty is true when no catalogue is loaded, and none is loaded here.
  // Answering false marks this translator as one that does translate.
  bool isEmpty() const override { return false; }
};

// The report is made on the heap and watched through a QPointer, so the test can see whether
// ShowIfNotEmpty, finding no row, deletes it instead of showing it.
TEST(ReportDialog, EmptyReportIsDeletedUnseen) {
  QPointer<Report> report = new Report();
  EXPECT_FALSE(report->isVisible());
  report->ShowIfNotEmpty();
  // Deferred deletions run only from an event loop or an explicit flush. Without this line the
  // pointer would stay set even if deleteLater had been called.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(report.isNull());
}

TEST(ReportDialog, RowsFromWorkerThreadsArriveInOrderAndShow) {
  Report report;
  EXPECT_EQ(report.windowTitle(), "Sync Report");
  // The zero-padded index (f00 to f49) makes the names sort as text in the order they were added,
  // so after sorting row 0 is the first worker row.
  std::thread worker([&] {
    for (int i = 0; i < 50; ++i)
      report.AddRow(QString("/a/f%1.tmp").arg(i, 2, 10, QChar('0')), "Filtered by *.tmp");
  });
  worker.join();
  report.AddRow("/b/x", "Upload failed : disk full");
  // The row count is read only after pending events have run, so any rows the worker's AddRow
  // calls left in the event queue are in the tree by then.
  QCoreApplication::processEvents();
  ASSERT_EQ(report.Tree()->topLevelItemCount(), 51);
  // Sorting by path puts every "/a/..." row before "/b/x". The 50 worker rows take rows 0 to 49
  // and the main-thread row lands at 50.
  report.Tree()->sortItems(0, Qt::AscendingOrder);
  EXPECT_EQ(report.Tree()->topLevelItem(0)->text(0), "/a/f00.tmp");
  EXPECT_EQ(report.Tree()->topLevelItem(50)->text(1), "Upload failed : disk full");
  report.ShowIfNotEmpty();
  EXPECT_TRUE(report.isVisible());
}

TEST(ReportDialog, SaysWhichRunItIsAndShowsWholeTextsInTooltips) {
  Report report;
  // The run label stays hidden until SetRun gives it a profile and a start time.
  EXPECT_TRUE(report.RunLabel()->isHidden());
  report.SetRun("Docs <b>x</b>", "13/12/2026 01:02");
  EXPECT_FALSE(report.RunLabel()->isHidden());
  EXPECT_EQ(report.RunLabel()->text(), "Docs <b>x</b> - run started 13/12/2026 01:02");
  // Plain text format keeps the profile name's "<b>" as literal characters instead of bold markup.
  EXPECT_EQ(report.RunLabel()->textFormat(), Qt::PlainText);
  // A 600-character run inside the reason checks that neither the cell nor the tooltip is
  // shortened. The closing "<end> & done" checks HTML escaping at the very end of the text.
  const QString reason = "Upload failed : 553 " + QString(600, 'r') + " <end> & done";
  report.AddRow("/a/<b>name</b>.txt", reason);
  QTreeWidgetItem *row = report.Tree()->topLevelItem(0);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->text(1), reason);
  // Each tooltip is the cell's text, HTML-escaped and wrapped in one paragraph, so "<end> & done"
  // comes out as "&lt;end&gt; &amp; done".
  EXPECT_EQ(row->toolTip(1), "<p>" + reason.toHtmlEscaped() + "</p>");
  EXPECT_TRUE(row->toolTip(1).endsWith("&lt;end&gt; &amp; done</p>"));
  EXPECT_EQ(row->toolTip(0), "<p>/a/&lt;b&gt;name&lt;/b&gt;.txt</p>");
}

TEST(ReportDialog, AFilesRowShowsItsLastOutcome) {
  // A worker reports two failed files, one of them twice, then one is
  // copied after all: one row per file, with its latest reason.
  QPointer<Report> report = new Report();
  // Trace: /a.txt gets "busy" then "gone", so its row keeps "gone". /b.txt gets a reason and then
  // an empty one, which removes its row. /c.txt's empty outcome finds no row and changes nothing,
  // so one row remains.
  std::thread worker([&] {
    report->SetFileOutcome("/a.txt", "Read failed : busy");
    report->SetFileOutcome("/b.txt", "Upload failed : full");
    report->SetFileOutcome("/a.txt", "Upload failed : gone");
    report->SetFileOutcome("/b.txt", "");
    report->SetFileOutcome("/c.txt", "");  // never failed: nothing to remove
  });
  worker.join();
  // Rows set from the worker are checked only after pending events have run.
  QCoreApplication::processEvents();
  ASSERT_EQ(report->Tree()->topLevelItemCount(), 1);
  EXPECT_EQ(report->Tree()->topLevelItem(0)->text(0), "/a.txt");
  EXPECT_EQ(report->Tree()->topLevelItem(0)->text(1), "Upload failed : gone");
  EXPECT_EQ(report->Tree()->topLevelItem(0)->toolTip(1), "<p>Upload failed : gone</p>");
  // Its last failed file copied, a report without other rows is not shown.
  report->SetFileOutcome("/a.txt", "");
  EXPECT_FALSE(report->HasRows());
  report->ShowIfNotEmpty();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(report.isNull());
}

// A reason that quotes a server's answer shows no secret, in the row or its
// tooltip.
TEST(ReportDialog, ReasonsShowNoSecret) {
  Report report;
  // The token after "Authorization:" is replaced by "***". In the URL only the temp_url_sig value
  // is masked, and temp_url_expires keeps its value.
  report.AddRow("/a/x.bin", "Upload failed : 401 Unauthorized: Authorization: Bearer TOK");
  report.AddRow("/a/y.bin", "Read failed : https://s/o?temp_url_sig=SIG&temp_url_expires=1");
  // x.bin sorts before y.bin, which fixes which masked reason is row 0 and which is row 1.
  report.Tree()->sortItems(0, Qt::AscendingOrder);
  ASSERT_EQ(report.Tree()->topLevelItemCount(), 2);
  EXPECT_EQ(report.Tree()->topLevelItem(0)->text(1),
            "Upload failed : 401 Unauthorized: Authorization: ***");
  EXPECT_EQ(report.Tree()->topLevelItem(1)->text(1),
            "Read failed : https://s/o?temp_url_sig=***&temp_url_expires=1");
  // Neither tooltip may contain either value, whichever row carries it.
  for (int i = 0; i < 2; ++i) {
    EXPECT_FALSE(report.Tree()->topLevelItem(i)->toolTip(1).contains("TOK"));
    EXPECT_FALSE(report.Tree()->topLevelItem(i)->toolTip(1).contains("SIG"));
  }
}

// Every reason of the table shows as masking leaves it: a secret's value
// masked, the rest of the row whole (a file name with "key=", prose with
// "authorization:").
TEST(ReportDialog, RowsMaskEverySecretFormAndKeepOtherTextsWhole) {
  Report report;
  const auto &texts = SecretTexts();
  // Three-digit padding keeps the sorted row order equal to the table order for up to 1000
  // entries.
  for (size_t i = 0; i < texts.size(); ++i)
    report.AddRow(QString("/row %1").arg(i, 3, 10, QChar('0')), QString::fromUtf8(texts[i].in));
  report.Tree()->sortItems(0, Qt::AscendingOrder);
  ASSERT_EQ(static_cast<size_t>(report.Tree()->topLevelItemCount()), texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    const QTreeWidgetItem *row = report.Tree()->topLevelItem(static_cast<int>(i));
    const QString shown = QString::fromUtf8(texts[i].out);
    // On a failure the table entry's input is printed to show which entry went wrong.
    EXPECT_EQ(row->text(1), shown) << texts[i].in;
    EXPECT_EQ(row->toolTip(1), "<p>" + shown.toHtmlEscaped() + "</p>") << texts[i].in;
  }
}

TEST(ReportDialog, LanguageChangeRetitlesColumns) {
  Report report;
  report.AddRow("/x", "Read failed : gone");
  report.ShowIfNotEmpty();
  EXPECT_EQ(report.Tree()->headerItem()->text(0), "File");
  GermanReport german;
  // Installing a translator raises a language change that reaches the widgets through the event
  // queue, and processEvents delivers it before the headers are read.
  QCoreApplication::installTranslator(&german);
  QCoreApplication::processEvents();
  EXPECT_EQ(report.Tree()->headerItem()->text(0), "Datei");
  EXPECT_EQ(report.Tree()->headerItem()->text(1), "Grund");
  // The translator lives on the stack and the application outlasts this test. It is therefore
  // removed before it is destroyed, and before any later test reads English texts.
  QCoreApplication::removeTranslator(&german);
}

}  // namespace

int main(int argc, char **argv) {
  // Widgets need a QApplication, and it is made before any test creates a Report.
  QApplication app(argc, argv);
  PrimeQtFormatting();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
