#pragma once
// Answers the modal message boxes the window opens, one scripted answer per
// box in order, from the GUI thread's event loop (a zero timer that looks
// once per pass: no timing). Every box seen is recorded; a box beyond the
// script is answered with Escape. Answer 0 closes the box with Escape too.
#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <deque>
#include <vector>

struct SeenBox {
  QString title, text, informative;
};

class BoxScript : public QObject {
 public:
  explicit BoxScript(std::deque<int> answers = {}) : answers_(std::move(answers)) {
    connect(&timer_, &QTimer::timeout, this, &BoxScript::Poll);
    timer_.start(0);
  }
  void Add(int answer) { answers_.push_back(answer); }
  const std::vector<SeenBox> &Seen() const { return seen_; }
  size_t Count() const { return seen_.size(); }

 private:
  void Poll() {
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (!box || !box->isVisible() || box == answered_) return;
    answered_ = box;
    seen_.push_back({box->windowTitle(), box->text(), box->informativeText()});
    const int answer = answers_.empty() ? 0 : answers_.front();
    if (!answers_.empty()) answers_.pop_front();
    QAbstractButton *button =
        answer ? box->button(static_cast<QMessageBox::StandardButton>(answer)) : nullptr;
    if (button) {
      button->click();
    } else {
      QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QApplication::sendEvent(box, &escape);
      if (box->isVisible()) box->reject();
    }
  }

  QTimer timer_;
  std::deque<int> answers_;
  std::vector<SeenBox> seen_;
  QPointer<QMessageBox> answered_;  // boxes on the stack may reuse an address
};
