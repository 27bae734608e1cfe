// The application's error box, asked for from another thread by a queued call.
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "core/app/kv_application.h"
#include "tests/app/app_test_env.h"

namespace {

TEST(ShowError, QueuedCallFromAWorkerShowsARichTextBoxOverTheMainWindow) {
  auto *app = qobject_cast<KvApplication *>(QCoreApplication::instance());
  QWidget window;
  app->SetMainWindow(&window);
  std::thread([app] {
    QMetaObject::invokeMethod(app, "ShowError", Qt::QueuedConnection,
                              Q_ARG(QString, "Server error <b>42</b>"));
  }).join();

  QString text;
  Qt::TextFormat format = Qt::PlainText;
  QWidget *parent = nullptr;
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (!box) return;
    closer.stop();
    text = box->text();
    format = box->textFormat();
    parent = box->parentWidget();
    box->accept();
  });
  closer.start(0);
  EXPECT_TRUE(ProcessUntil([&] { return !text.isEmpty(); }));
  EXPECT_EQ(text, "Server error <b>42</b>");
  EXPECT_EQ(format, Qt::RichText);
  EXPECT_EQ(parent, &window);
  app->SetMainWindow(nullptr);
}

// A storm of reports (a server that fails every request) never opens a box
// inside another: while one is open the rest wait, and only the latest is
// shown after it.
TEST(ShowError, AStormOfReportsShowsOneBoxAtATime) {
  auto *app = qobject_cast<KvApplication *>(QCoreApplication::instance());
  std::thread([app] {
    for (int i = 1; i <= 20; ++i)
      QMetaObject::invokeMethod(app, "ShowError", Qt::QueuedConnection,
                                Q_ARG(QString, QString("Tarvok server returns error %1").arg(i)));
  }).join();

  QStringList shown;
  int mostOpen = 0;
  int passes = 0;
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    int open = 0;
    for (QWidget *widget : QApplication::topLevelWidgets())
      open += qobject_cast<QMessageBox *>(widget) && widget->isVisible();
    mostOpen = std::max(mostOpen, open);
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (!box) return;
    if (shown.isEmpty() || shown.back() != box->text()) shown << box->text();
    // Left open for a while: the other reports arrive inside its event loop.
    if (++passes % 50 == 0) box->accept();
  });
  closer.start(0);
  EXPECT_TRUE(ProcessUntil([&] { return shown.size() == 2 && !QApplication::activeModalWidget(); }));
  for (int i = 0; i < 200; ++i) QCoreApplication::processEvents();  // nothing else comes
  EXPECT_EQ(mostOpen, 1);
  EXPECT_EQ(shown, QStringList({"Tarvok server returns error 1", "Tarvok server returns error 20"}));
}

}  // namespace
