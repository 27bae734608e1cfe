// screen_grab <out.png> [window-id [x y width height]]
// Saves what an X display shows (the whole screen or one window, or a part of
// either) as PNG: the README's screenshots under Xvfb.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv) {
  if (argc != 2 && argc != 3 && argc != 7) {
    fprintf(stderr, "usage: %s <out.png> [window-id [x y width height]]\n", argv[0]);
    return 2;
  }
  QGuiApplication app(argc, argv);
  QScreen *screen = QGuiApplication::primaryScreen();
  if (!screen) return 1;
  const WId window = argc >= 3 ? static_cast<WId>(strtoull(argv[2], nullptr, 0)) : 0;
  int area[4] = {0, 0, -1, -1};
  if (argc == 7)
    for (int i = 0; i < 4; ++i) area[i] = atoi(argv[3 + i]);
  const QPixmap shot = screen->grabWindow(window, area[0], area[1], area[2], area[3]);
  return shot.save(QString::fromLocal8Bit(argv[1]), "PNG") ? 0 : 1;
}
