// The program's resources: every ":/" path the code and the forms name is
// compiled in, and every storage the build's plug-ins serve has an icon of its
// own, square, that is no other storage's.
#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QObject>
#include <QRegularExpression>
#include <QSet>
#include <QTextStream>
#include <gtest/gtest.h>

#include <map>

#include "core/plugins/protocol.h"
#include "core/plugins/protocol_icon.h"
#include "core/plugins/protocol_registry.h"

// Outside any namespace: Q_INIT_RESOURCE declares the global init functions.
static void InitResources() {
  Q_INIT_RESOURCE(mainwindow);
  Q_INIT_RESOURCE(shell);
  Q_INIT_RESOURCE(quillfern);
}

namespace {

// Every ":/<prefix>/Resources/<file>" literal in the program's sources and
// forms, with the file that names it.
std::map<QString, QString> NamedResources() {
  const QRegularExpression literal(QStringLiteral(":/(quillfern|tarvok)/Resources/[A-Za-z0-9_.\\-]+"));
  std::map<QString, QString> named;
  for (const char *area : {"common", "core", "account", "platform", "ui", "setup", "oauth2"}) {
    QDirIterator files(QStringLiteral(QF_SOURCE_DIR "/") + area, {"*.cpp", "*.h", "*.ui"}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
      QFile file(files.next());
      if (!file.open(QIODevice::ReadOnly)) continue;
      const QString text = QString::fromUtf8(file.readAll());
      auto matches = literal.globalMatch(text);
      while (matches.hasNext()) named.emplace(matches.next().captured(0), file.fileName());
    }
  }
  return named;
}

TEST(Resources, EveryPathTheCodeNamesIsCompiledIn) {
  InitResources();
  const std::map<QString, QString> named = NamedResources();
  // The forms and windows name far more than a handful; a scan that finds
  // none has lost its way.
  EXPECT_GT(named.size(), 10u);
  EXPECT_EQ(named.count(":/quillfern/Resources/createfolder.png"), 1u);
  for (const auto &entry : named)
    EXPECT_TRUE(QFile::exists(entry.first))
        << entry.first.toStdString() << " named in " << entry.second.toStdString();
}

TEST(Resources, EveryStorageHasASquareIconOfItsOwn) {
  InitResources();
  QObject owner;
  ProtocolRegistry registry;
  registry.Scan(QStringLiteral(QF_PLUGIN_DIR), &owner, nullptr);
  const auto all = registry.All();
  // The build's storages: local folders, FTP, SFTP, WebDAV and the clouds.
  ASSERT_GE(all.size(), 11u);
  std::map<QString, QString> seen;  // image bytes to the storage that has them
  for (const auto &entry : all) {
    const Protocol *plugin = entry.second;
    const QString ids = plugin->GetSupportProtocols();
    const QPixmap icon = plugin->GetIcon();
    ASSERT_FALSE(icon.isNull()) << ids.toStdString();
    EXPECT_EQ(icon.width(), icon.height()) << ids.toStdString();
    const QImage image = icon.toImage().convertToFormat(QImage::Format_ARGB32);
    const QString bytes = QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(image.constBits()), image.sizeInBytes()).toBase64());
    const auto [at, added] = seen.emplace(bytes, ids);
    EXPECT_TRUE(added) << ids.toStdString() << " has the icon of " << at->second.toStdString();
  }
}

}  // namespace

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
