#pragma once
// KvApplication: the application object of the program. It keeps the
// instance's name (from the user's name), the translations, and the error box
// that any thread can ask for.
#include <QApplication>
#include <QLocale>
#include <QMap>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QTranslator>
#include <QWidget>

class KvApplication : public QApplication {
  Q_OBJECT

 public:
  // Reads the user's name, which names the instance.
  KvApplication(int &argc, char **argv);
  ~KvApplication() override;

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

  // "Quillfern_" and the user's name; "" without a user name.
  QString InstanceName() const { return instanceName_; }

  // The languages the program ships catalogues for, in the order they are tried.
  static const char *const kLanguageCodes[];
  static const int kLanguageCount;

 public slots:
  // A modal rich-text box over the main window. GUI thread; other threads
  // reach it through a queued call. One box at a time: a report that comes
  // while one is open is shown after it closes (the latest of them only,
  // unless it repeats the closed box's text).
  void ShowError(QString message);

 protected:
  // Last touch to ShowError's box before it runs: the program hands the
  // links of a report (a server error's tracking page) to the windows' own
  // link opening. Nothing by default.
  virtual void PrepareErrorBox(QMessageBox &box) { (void)box; }

 private:
  QMap<QString, QTranslator *> translators_;
  QTranslator *current_ = nullptr;
  QTranslator qtTranslator_;
  bool qtTranslatorInstalled_ = false;
  QString instanceName_;
  QString language_;
  QPointer<QWidget> mainWindow_;
  bool errorBoxOpen_ = false;  // ShowError's box is open
  QString pendingError_;       // the latest report that came meanwhile
  QString translationsFolder_;
};
