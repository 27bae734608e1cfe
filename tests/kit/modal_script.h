#pragma once
// Answers the modal windows a test opens, from the GUI thread's event loop (a
// zero timer that looks once per pass: no timing). Message boxes get, in this
// order of preference: the button of the first rule whose text is part of the
// box's text or informative text; else the next scripted answer; else
// Escape (answer 0 is Escape too). Every box seen is recorded. A box handler,
// when set, sees each box first (it may open other windows from it) and
// answers it itself by returning true. Any other modal dialog is handed to
// the dialog handler on every pass while it is the active modal window; the
// handler fills it in and closes it.
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <deque>
#include <functional>
#include <utility>
#include <vector>

struct SeenBox {
  QString title, text, informative;
};

class ModalScript : public QObject {
 public:
  explicit ModalScript(std::deque<int> answers = {}) : answers_(std::move(answers)) {
    connect(&timer_, &QTimer::timeout, this, &ModalScript::Poll);
    timer_.start(0);
  }
  // The next box without a matching rule gets `answer`.
  void Add(int answer) { answers_.push_back(answer); }
  // Every box showing `text` gets `button`.
  void Answer(const QString &text, int button) { rules_.emplace_back(text, button); }
  void OnDialog(std::function<void(QDialog *)> handler) { dialogHandler_ = std::move(handler); }
  void OnBox(std::function<bool(QMessageBox *)> handler) { boxHandler_ = std::move(handler); }

  const std::vector<SeenBox> &Seen() const { return seen_; }
  size_t Count() const { return seen_.size(); }
  // Boxes whose text or informative text held `text`.
  int CountText(const QString &text) const {
    int n = 0;
    for (const SeenBox &box : seen_) n += box.text.contains(text) || box.informative.contains(text);
    return n;
  }

 private:
  int AnswerFor(const QMessageBox *box) {
    for (const auto &rule : rules_)
      if (box->text().contains(rule.first) || box->informativeText().contains(rule.first))
        return rule.second;
    if (answers_.empty()) return 0;
    const int answer = answers_.front();
    answers_.pop_front();
    return answer;
  }

  // Acts from a queued call, never from the timer's own slot: an answer may
  // open the next window, whose event loop must find the timer free to fire.
  void Poll() {
    if (busy_) return;
    QWidget *modal = QApplication::activeModalWidget();
    auto *box = qobject_cast<QMessageBox *>(modal);
    if (!box) {
      QPointer<QDialog> dialog = qobject_cast<QDialog *>(modal);
      if (!dialog || !dialog->isVisible() || !dialogHandler_) return;
      Later([this, dialog] {
        if (dialog && dialog->isVisible()) dialogHandler_(dialog);
      });
      return;
    }
    if (!box->isVisible() || box == answered_) return;
    answered_ = box;
    seen_.push_back({box->windowTitle(), box->text(), box->informativeText()});
    QPointer<QMessageBox> target = box;
    Later([this, target] {
      if (!target) return;
      if (boxHandler_ && boxHandler_(target)) return;
      if (!target) return;
      const int answer = AnswerFor(target);
      QAbstractButton *button =
          answer ? target->button(static_cast<QMessageBox::StandardButton>(answer)) : nullptr;
      if (button) {
        button->click();
        return;
      }
      QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QApplication::sendEvent(target, &escape);
      if (target && target->isVisible()) target->reject();
    });
  }

  void Later(std::function<void()> action) {
    busy_ = true;
    QMetaObject::invokeMethod(
        this,
        [this, action] {
          busy_ = false;
          action();
        },
        Qt::QueuedConnection);
  }

  bool busy_ = false;  // an action is queued
  QTimer timer_;
  std::deque<int> answers_;
  std::vector<std::pair<QString, int>> rules_;
  std::function<void(QDialog *)> dialogHandler_;
  std::function<bool(QMessageBox *)> boxHandler_;
  std::vector<SeenBox> seen_;
  QPointer<QMessageBox> answered_;  // boxes on the stack may reuse an address
};
