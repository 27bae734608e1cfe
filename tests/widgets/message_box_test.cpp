// The cross-thread message box: the same answer from the GUI thread and from a
// worker, plain and HTML details, and no wait without an owner.
#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QPointer>
#include <QTextEdit>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "ui/widgets/message_box_ext.h"

namespace {

// What the user saw when the box came up, and the button it pressed.
struct Seen {
  QString text, informative, details;
  int width = 0;
  bool sawBox = false;
};

// Answers the next modal message box with `button`, from the GUI thread's
// event loop (no timing: a zero timer that checks once per loop pass).
class Answerer : public QObject {
 public:
  Answerer(QMessageBox::StandardButton button, Seen *seen, bool openDetails = false)
      : button_(button), seen_(seen), openDetails_(openDetails) {
    connect(&timer_, &QTimer::timeout, this, &Answerer::Poll);
    timer_.start(0);
  }

 private:
  void Poll() {
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    timer_.stop();
    if (openDetails_) {
      for (QAbstractButton *b : box->buttons())
        if (box->buttonRole(b) == QMessageBox::ActionRole) b->click();
    }
    seen_->sawBox = true;
    seen_->text = box->text();
    seen_->informative = box->informativeText();
    if (auto *details = box->findChild<QTextEdit *>()) seen_->details = details->toPlainText();
    seen_->width = box->width();
    box->button(button_)->click();
  }

  QTimer timer_;
  QMessageBox::StandardButton button_;
  Seen *seen_;
  bool openDetails_;
};

// A GUI-thread owner as the main window has it.
class Owner : public QObject {
  Q_OBJECT
 public:
  int calls = 0;
 public slots:
  void __OnShowMBEx(QMessageBoxExt *ext) {
    ++calls;
    if (ext) ext->ExecAndRelease();
  }
};

void Fill(QMessageBoxExt &box) {
  box.SetText("Source folder is not found");
  box.SetInformativeText("Check the profile.");
  box.SetStandardButtons(QMessageBox::Yes | QMessageBox::No);
  box.SetDefaultButton(QMessageBox::Yes);
}

// Runs `work` on a worker thread while the GUI thread's event loop turns.
void OnWorker(const std::function<void()> &work) {
  QEventLoop loop;
  std::thread worker([&] {
    work();
    QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
  });
  loop.exec();
  worker.join();
}

TEST(MessageBoxExt, GuiThreadAndWorkerGetTheSameAnswer) {
  Owner owner;
  for (auto button : {QMessageBox::Yes, QMessageBox::No}) {
    Seen onGui, onWorker;
    int fromGui = 0;
    {
      Answerer answer(button, &onGui);
      QMessageBoxExt box(&owner);
      Fill(box);
      fromGui = box.Exec();
    }
    EXPECT_EQ(owner.calls, 0) << "the GUI thread runs the box itself";
    EXPECT_EQ(fromGui, button);

    std::atomic<int> fromWorker{-1};
    Answerer answer(button, &onWorker);
    OnWorker([&] {
      QMessageBoxExt box(&owner);
      Fill(box);
      fromWorker = box.Exec();
    });
    EXPECT_EQ(owner.calls, 1);
    owner.calls = 0;
    EXPECT_EQ(fromWorker.load(), button);
    EXPECT_TRUE(onWorker.sawBox);
    EXPECT_EQ(onWorker.text, onGui.text);
    EXPECT_EQ(onWorker.informative, "Check the profile.");
    EXPECT_GE(onGui.width, 640);
  }
}

TEST(MessageBoxExt, PlainAndHtmlDetails) {
  Owner owner;
  {
    Seen seen;
    Answerer answer(QMessageBox::Ok, &seen, true);
    QMessageBoxExt box(&owner);
    box.SetText("Sync error");
    box.SetDetailedText("<b>kept as typed</b>");
    box.SetStandardButtons(QMessageBox::Ok);
    box.Exec();
    EXPECT_EQ(seen.details, "<b>kept as typed</b>");
  }
  {
    Seen seen;
    Answerer answer(QMessageBox::Ok, &seen, true);
    std::atomic<int> result{-1};
    OnWorker([&] {
      QMessageBoxExt box(&owner);
      box.SetText("Sync error");
      box.SetHtmlDetailedText("<p>file <b>a.txt</b> failed</p>");
      box.SetStandardButtons(QMessageBox::Ok);
      result = box.Exec();
    });
    EXPECT_EQ(result.load(), QMessageBox::Ok);
    EXPECT_EQ(seen.details.trimmed(), "file a.txt failed") << "rendered, no tags and no copy";
  }
}

TEST(MessageBoxExt, OwnerIsParentOnlyOnItsOwnThread) {
  Owner owner;
  {
    QMessageBoxExt box(&owner);
    EXPECT_EQ(box.parent(), &owner);
  }
  QObject *parentOnWorker = &owner;
  std::thread([&] {
    QMessageBoxExt box(&owner);
    parentOnWorker = box.parent();
  }).join();
  EXPECT_EQ(parentOnWorker, nullptr);
}

TEST(MessageBoxExt, WorkerWithoutAnOwnerDoesNotWaitForever) {
  for (QObject *owner : {static_cast<QObject *>(nullptr), static_cast<QObject *>(qApp)}) {
    std::atomic<int> result{-1};
    std::thread([&] {
      QMessageBoxExt box(owner);  // the application object has no __OnShowMBEx slot
      Fill(box);
      result = box.Exec();
    }).join();
    EXPECT_EQ(result.load(), QMessageBox::NoButton);
  }
}

}  // namespace

#include "message_box_test.moc"
