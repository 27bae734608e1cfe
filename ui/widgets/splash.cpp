#include "ui/widgets/splash.h"

#include <QGuiApplication>
#include <QMovie>
#include <QScreen>
#include <QStyle>

#include "ui_splash.h"

Splash::Splash() : QWidget(nullptr), form_(std::make_unique<Ui::Splash>()) {
  form_->setupUi(this);
  // Messages are never displayed, so the empty label takes no room: the logo
  // alone decides the splash's size.
  form_->ctlMessage->hide();
  setAttribute(Qt::WA_TranslucentBackground);
  setWindowFlags(Qt::SplashScreen);
}

Splash::~Splash() = default;

void Splash::SetPixmap(const QPixmap &pixmap) {
  form_->ctlLogo->setPixmap(pixmap);
  adjustSize();
  QScreen *screen = QGuiApplication::primaryScreen();
  const QRect available = screen ? screen->availableGeometry() : QRect();
  setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), available));
}

void Splash::ShowMessage(const QString &) {}

void Splash::Finish() {
  if (QMovie *movie = form_->ctlMessage->movie()) movie->stop();
  close();
}
