// Draws the storage icons and the "Create New Folder" icon of Resources/:
// simple shapes of our own, 32 x 32 with a transparent background.
//
//   g++ -std=c++17 -fPIC scripts/icons/draw_icons.cpp -o /tmp/draw_icons \
//       $(pkg-config --cflags --libs Qt5Gui) && QT_QPA_PLATFORM=offscreen /tmp/draw_icons Resources
#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>

#include <cstdio>
#include <functional>

namespace {

constexpr int kSize = 32;

void Folder(QPainter &p, QColor body) {
  QPainterPath tab;
  tab.moveTo(3, 8);
  tab.lineTo(12, 8);
  tab.lineTo(15, 11);
  tab.lineTo(29, 11);
  tab.lineTo(29, 26);
  tab.lineTo(3, 26);
  tab.closeSubpath();
  p.setPen(QPen(body.darker(140), 1.2));
  p.setBrush(body);
  p.drawPath(tab);
  p.setBrush(body.lighter(115));
  p.drawRoundedRect(QRectF(3, 13, 26, 13), 1.5, 1.5);
}

void Cloud(QPainter &p, QColor colour) {
  QPainterPath cloud;
  cloud.setFillRule(Qt::WindingFill);  // the overlapping parts stay filled
  cloud.addEllipse(QRectF(3, 13, 12, 12));
  cloud.addEllipse(QRectF(9, 6, 15, 15));
  cloud.addEllipse(QRectF(18, 11, 12, 12));
  cloud.addRoundedRect(QRectF(8, 17, 17, 8), 3, 3);
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  p.drawPath(cloud.simplified());
}

void Server(QPainter &p, QColor colour) {
  p.setPen(QPen(colour.darker(150), 1.2));
  for (int i = 0; i < 2; ++i) {
    p.setBrush(colour);
    p.drawRoundedRect(QRectF(4, 3 + i * 8, 24, 7), 1.5, 1.5);
    p.setBrush(QColor(120, 230, 120));
    p.drawEllipse(QRectF(22, 5 + i * 8, 3, 3));
  }
}

void Label(QPainter &p, const QString &text, QRectF box, QColor colour, int pixels) {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setBold(true);
  font.setPixelSize(pixels);
  p.setFont(font);
  p.setPen(colour);
  p.drawText(box, Qt::AlignCenter, text);
}

// A file server: the rack on top, the protocol's name below.
void FileServer(QPainter &p, QColor colour, const QString &name) {
  Server(p, colour);
  Label(p, name, QRectF(0, 19, kSize, 13), colour.darker(130), name.size() > 3 ? 9 : 11);
}

// A cloud service: a cloud of its colour with its initial.
void CloudService(QPainter &p, QColor colour, const QString &initial) {
  Cloud(p, colour);
  Label(p, initial, QRectF(6, 10, 21, 15), Qt::white, 11);
}

void BusinessCloud(QPainter &p, QColor colour) {
  CloudService(p, colour, "S");
  p.setPen(QPen(Qt::white, 1));
  p.setBrush(QColor(200, 60, 60));
  p.drawRoundedRect(QRectF(20, 20, 10, 9), 2, 2);  // the business badge
}

bool Draw(const QString &folder, const char *name, const std::function<void(QPainter &)> &draw) {
  QImage image(kSize, kSize, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    draw(p);
  }
  const QString path = folder + "/" + name;
  if (!image.save(path, "PNG")) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  QGuiApplication app(argc, argv);
  const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("Resources");
  bool ok = true;
  ok &= Draw(out, "pebblefold_icon.png", [](QPainter &p) { Folder(p, QColor(240, 190, 60)); });
  ok &= Draw(out, "createfolder.png", [](QPainter &p) {
    Folder(p, QColor(240, 190, 60));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 150, 60));
    p.drawEllipse(QRectF(16, 14, 15, 15));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(22.5, 17, 2, 9));
    p.drawRect(QRectF(19, 20.5, 9, 2));
  });
  ok &= Draw(out, "ftp_icon.png", [](QPainter &p) { FileServer(p, QColor(70, 120, 200), "FTP"); });
  ok &= Draw(out, "sftp_icon.png", [](QPainter &p) { FileServer(p, QColor(50, 140, 120), "SFTP"); });
  ok &= Draw(out, "dav_icon.png", [](QPainter &p) { FileServer(p, QColor(150, 90, 170), "DAV"); });
  ok &= Draw(out, "vessora_icon.png", [](QPainter &p) {
    // An object store: three stacked discs.
    p.setPen(QPen(QColor(160, 60, 40), 1.2));
    for (int i = 2; i >= 0; --i) {
      p.setBrush(QColor(220, 110, 70).lighter(100 + i * 12));
      p.drawEllipse(QRectF(5, 6 + i * 7, 22, 9));
    }
  });
  ok &= Draw(out, "pellmoor_icon.png", [](QPainter &p) {
    // A cloud with an arrow up into it.
    Cloud(p, QColor(60, 150, 220));
    p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(QPointF(16.5, 23), QPointF(16.5, 12));
    p.drawLine(QPointF(12.5, 16), QPointF(16.5, 12));
    p.drawLine(QPointF(20.5, 16), QPointF(16.5, 12));
  });
  ok &= Draw(out, "fennick_cloud_storage_icon.png",
             [](QPainter &p) { CloudService(p, QColor(230, 130, 40), "F"); });
  // Skerrow: the personal service plain, the business service with a badge.
  ok &= Draw(out, "skydrive_icon.png", [](QPainter &p) { CloudService(p, QColor(70, 140, 220), "S"); });
  ok &= Draw(out, "skerrow4b_icon.png", [](QPainter &p) { BusinessCloud(p, QColor(30, 110, 190)); });
  ok &= Draw(out, "skerrowbiz_icon.png", [](QPainter &p) { BusinessCloud(p, QColor(20, 70, 140)); });
  ok &= Draw(out, "lantry_icon.png", [](QPainter &p) { CloudService(p, QColor(90, 170, 80), "L"); });
  ok &= Draw(out, "box_icon.png", [](QPainter &p) {
    // A parcel: a box with its flap line.
    p.setPen(QPen(QColor(120, 80, 40), 1.2));
    p.setBrush(QColor(205, 160, 100));
    p.drawRect(QRectF(5, 9, 22, 18));
    p.setBrush(QColor(225, 185, 125));
    p.drawRect(QRectF(3, 5, 26, 6));
    p.drawLine(QPointF(16, 5), QPointF(16, 27));
  });
  // Fennick: the drive and the cloud storage, two shades.
  ok &= Draw(out, "gdrive_icon.png", [](QPainter &p) { CloudService(p, QColor(40, 160, 130), "F"); });
  return ok ? 0 : 1;
}
