#pragma once
// Stands in for the user's browser while it lives: every address the program
// opens with QDesktopServices::openUrl for the schemes given is recorded
// (fully encoded) instead of opened. GUI thread.
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <functional>

class PageRecorder : public QObject {
  Q_OBJECT
 public:
  explicit PageRecorder(QStringList schemes = {"http", "https"});
  ~PageRecorder() override;
  QStringList opened;
  // Called with each address as it is recorded, when set.
  std::function<void(const QUrl &)> onOpen;

 public slots:
  void Open(const QUrl &url);

 private:
  QStringList schemes_;
};
