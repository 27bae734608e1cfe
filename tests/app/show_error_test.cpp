// The application's error box, asked for from another thread by a queued call.
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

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

}  // namespace
