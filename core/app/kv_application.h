#pragma once
// KvApplication: the application object of the program. It keeps the one
// instance per user (a lock in the user's runtime folder) with the local
// channel through which a second start hands over its command, the
// translations, and the error box that any thread can ask for.
#include <QApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLocale>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QTranslator>
#include <QWidget>

#include <memory>

#include "common/json_object.h"

class InstanceLock;

class KvApplication : public QApplication {
  Q_OBJECT

 public:
  // Reads the user's name and takes the per-user lock. The runtime folder is
  // the user's (XDG_RUNTIME_DIR); without one, no other instance is ever seen.
  KvApplication(int &argc, char **argv);
  ~KvApplication() override;

  // True when another instance holds the lock.
  bool IsRunning() const;
  // Listens on the channel once the lock is held; a stale socket of an
  // instance that ended is removed first. A failure is ignored.
  void Listen();

  // Second instance: connects to the running one (30000 ms); false when it does not answer.
  bool Connect();
  // Second instance: writes the command's JSON text as one QDataStream
  // string and flushes it. Nothing is read back.
  void SendCommand(const JsonObject &command);

  // Loads every catalogue of the program that exists and installs the stored language.
  void LoadTranslations();
  // Installs the catalogue of the language (when loaded) and Qt's own for it.
  void SetLanguage(QLocale::Language language);
  // The BCP 47 name of the installed application language; "" when none is.
  Q_INVOKABLE QString GetLanguage() const { return language_; }
  QMap<QString, QTranslator *> GetTranslators() const { return translators_; }
  bool HasLanguage(const QString &code) const { return translators_.contains(code); }
  // Where catalogues are looked for; Qt's translations folder unless set.
  void SetTranslationsFolder(const QString &folder) { translationsFolder_ = folder; }

  // The parent of the error box; the main window registers itself (also by name).
  Q_INVOKABLE void SetMainWindow(QWidget *window) { mainWindow_ = window; }
  Q_INVOKABLE QWidget *GetMainWindow() const { return mainWindow_; }

  QString InstanceName() const { return instanceName_; }
  // The channel's socket path; "" without a runtime folder or user name.
  QString ChannelPath() const { return channelPath_; }

  // The languages the program ships catalogues for, in the order they are tried.
  static const char *const kLanguageCodes[];
  static const int kLanguageCount;
  // The largest command accepted on the channel, in bytes of serialised text.
  static const quint32 kMaxCommandBytes = 64 * 1024;

 public slots:
  // A modal rich-text box over the main window. GUI thread; other threads
  // reach it through a queued call. One box at a time: a report that comes
  // while one is open is shown after it closes (the latest of them only,
  // unless it repeats the closed box's text).
  void ShowError(QString message);

 private slots:
  void ClientConnected();

 private:
  // Reads every complete command the socket holds; a message in pieces waits
  // for the rest, an oversized one closes the connection.
  void ReadCommands(QLocalSocket *socket);
  void HandleCommand(const QString &text);

  QLocalServer server_;
  QPointer<QLocalSocket> socket_;  // the most recent connection
  QMap<QString, QTranslator *> translators_;
  QTranslator *current_ = nullptr;
  QTranslator qtTranslator_;
  bool qtTranslatorInstalled_ = false;
  QString instanceName_;
  QString language_;
  QPointer<QWidget> mainWindow_;
  bool errorBoxOpen_ = false;  // ShowError's box is open
  QString pendingError_;       // the latest report that came meanwhile
  std::unique_ptr<InstanceLock> lock_;
  QString channelPath_;
  QString translationsFolder_;
};
