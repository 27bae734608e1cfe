// demo_account <base-url> <token> <folder> [push-url]
// Prepares a demo account on a running fake account server for the program
// run against it (scripts/run-quillfern.sh): points the program's settings at
// the server, its sign-in page and its push channel, and adds two profiles
// between sample folders under <folder> (one that runs at sign-in, one run by
// hand whose filter leaves out the sample's temporary files, so its run ends
// with a report). The program signs in itself, through the sign-in page; nothing is
// remembered. Uses the settings of the current XDG folders.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QUuid>

#include <cstdio>
#include <string>

#include "account/kv_core.h"
#include "common/json_object.h"

namespace {

std::string NewId() { return QUuid::createUuid().toString().toStdString(); }

void WriteSample(const QString &path, const QByteArray &bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  if (file.open(QIODevice::WriteOnly)) file.write(bytes);
}

JsonObject Side(const QString &folder) {
  JsonObject side;
  side.Set("source", "pebblefold");
  side.Set("auth", "");
  side.Set("target", folder.toStdString());
  side.Set("fullpath", folder.toStdString());
  JsonObject conf;
  conf.Set("pid", NewId());
  side.Set("conf", conf);
  return side;
}

std::string Profile(const char *name, const QString &from, const QString &to, const char *time,
                    const char *filter, const std::string &device) {
  JsonObject profile;
  profile.Set("name", name);
  profile.Set("device", device);
  profile.Set("from", Side(from));
  profile.Set("to", Side(to));
  profile.Set("strategy", JsonObject(R"({"burst":false,"thread":2})"));
  profile.Set("time", JsonObject(time));
  if (*filter) profile.Set("filter", filter);
  return profile.ToString();
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 4 && argc != 5) {
    fprintf(stderr, "usage: %s <base-url> <token> <folder> [push-url]\n", argv[0]);
    return 2;
  }
  QCoreApplication app(argc, argv);
  QCoreApplication::setOrganizationName("Tarvok Inc");
  QCoreApplication::setApplicationName("Quillfern");
  const std::string base = argv[1], token = argv[2];
  const QString folder = QDir(QString::fromLocal8Bit(argv[3])).absolutePath();

  QSettings settings;
  settings.setValue("QuillfernAccess/APIServer", QString::fromStdString(base));
  settings.setValue("QuillfernAccess/Login", QString::fromStdString(base + "/accounts/login/"));
  if (argc == 5) settings.setValue("QuillfernAccess/PushServer", QString::fromLocal8Bit(argv[4]));
  settings.sync();

  KvCore core("Quillfern");
  core.SetBaseUrl(base.c_str());
  core.SetToken(token);
  const std::string device = core.GetDeviceId();
  if (device.empty() || !core.FetchUser()) {
    fprintf(stderr, "the account server at %s does not take the token\n", base.c_str());
    return 1;
  }

  const QString docs = folder + "/Documents", photos = folder + "/Photos";
  WriteSample(docs + "/readme.txt", "Quillfern copies this folder one way.\n");
  WriteSample(docs + "/notes/week.txt", QByteArray(20000, 'n'));
  WriteSample(photos + "/2024/beach.raw", QByteArray(300000, 'p'));
  WriteSample(photos + "/2024/beach.raw.tmp", QByteArray(1000, 't'));
  WriteSample(photos + "/2024/export.tmp", QByteArray(1000, 't'));
  QDir().mkpath(folder + "/Backup/Documents");
  QDir().mkpath(folder + "/Backup/Photos");
  const struct {
    const char *name;
    QString from, to;
    const char *time;
    const char *filter;
  } profiles[] = {
      {"Documents", docs, folder + "/Backup/Documents", R"({"type":"auto"})", ""},
      {"Photos", photos, folder + "/Backup/Photos", R"({"type":"manual"})", "*.tmp"},
  };
  for (const auto &p : profiles)
    if (core.CreateItem(NewId(), Profile(p.name, p.from, p.to, p.time, p.filter, device)).empty()) {
      fprintf(stderr, "the profile %s could not be stored\n", p.name);
      return 1;
    }
  printf("demo account ready: %s\n", folder.toLocal8Bit().constData());
  return 0;
}
