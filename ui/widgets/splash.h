#pragma once
// Splash: the frameless, translucent start-up picture, centred on the primary
// screen's work area. The application shows it for a start without arguments
// and finishes it when the main window is about to appear.
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <memory>

namespace Ui {
class Splash;
}

class Splash : public QWidget {
  Q_OBJECT

 public:
  Splash();
  ~Splash() override;

  // Shows the pixmap, sizes the splash to it and centres it in the primary
  // screen's available area.
  void SetPixmap(const QPixmap &pixmap);
  // Start-up progress texts are accepted and not displayed.
  void ShowMessage(const QString &message);
  // Stops the message label's movie, if any, and closes the splash.
  void Finish();

 private:
  std::unique_ptr<Ui::Splash> form_;
};
