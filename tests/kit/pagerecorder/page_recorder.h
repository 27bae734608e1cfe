#pragma once
// Stands in for the user's browser while it lives: every address the program
// opens with QDesktopServices::openUrl for the schemes given is recorded
// (fully encoded) instead of opened. GUI thread.
#include <QObject>
#include <QStringList>
#include <QUrl>

class PageRecorder : public QObject {
  Q_OBJECT
 public:
  explicit PageRecorder(QStringList schemes = {"http", "https"});
  ~PageRecorder() override;
  QStringList opened;

 public slots:
  void Open(const QUrl &url);

 private:
  QStringList schemes_;
};
