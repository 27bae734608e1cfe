#pragma once
// KvUser: the account panel in the corner of the main window's tabs. A flat
// button shows the signed-in e-mail; clicking it opens a popup with the
// account's rows and a "Logout" link. A link clicked in the popup runs the
// handler registered under its name. GUI thread only.
#include <QWidget>

#include <functional>
#include <string>
#include <unordered_map>

class KvCore;
class QHBoxLayout;
class QToolButton;

class KvUser : public QWidget {
  Q_OBJECT
 public:
  explicit KvUser(QWidget *parent = nullptr);

  // Replaces the handler of a link name.
  void SetHandler(const std::string &name, std::function<void()> handler);
  // The button text and the popup text of the signed-in account.
  void SetUser(KvCore *core);

  QToolButton *Button() const { return button; }
  // The popup's rich text.
  const std::string &Html() const { return html; }

 public slots:
  void clicked(bool checked);
  void linkActivated(QString link);

 protected:
  bool event(QEvent *event) override;

 private:
  QHBoxLayout *layout;
  QToolButton *button;
  std::string html;
  std::unordered_map<std::string, std::function<void()>> handlers;
};
