#pragma once
// BalloonInfo: a small frameless popup that shows a rich or plain text and
// tells its owner, by posted events, that it closed (KvUserEvent 0) or that a
// link in it was clicked (KvUserEvent 1 with the link). At most one is open:
// a new one deletes the one before. GUI thread only.
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>

class QTextDocument;

class BalloonInfo : public QWidget {
  Q_OBJECT
 public:
  // The popup deletes itself when it closes.
  BalloonInfo(const QString &text, const QString &styleSheet, QWidget *parent, QObject *owner);
  ~BalloonInfo() override;

  // Shows a new popup at (x, y) in global coordinates with the keyboard
  // grabbed; nothing for an empty text.
  static void ShowBalloon(QObject *owner, const QString &text, const QString &styleSheet, int x,
                          int y);
  // The popup on screen, or null.
  static BalloonInfo *OpenInstance();

  static constexpr int kHorizontalMargin = 12;
  static constexpr int kVerticalMargin = 8;

 protected:
  void mousePressEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  void paintEvent(QPaintEvent *event) override;
  void showEvent(QShowEvent *event) override;

 private:
  QString AnchorAt(const QPoint &pos) const;
  // Closes the popup and tells the owner.
  void CloseAndNotify();

  QPointer<QObject> owner;
  bool pressed = false;
  QString text;
  QTextDocument *document = nullptr;
  QString pressedAnchor;
  QPixmap background;
  QRect textRect;

  static QPointer<BalloonInfo> openInstance;
  static int shadowWidth;
};
