#pragma once
// Update: the offer of a newer build, with its release notes in an embedded
// web view (links of the schemes "kvhttp"/"kvhttps" open in the user's
// browser), "Later", and "Update", which stores the automatic-update choice
// and starts the updater with the download address. GUI thread.
#include <QDialog>
#include <QString>
#include <QUrl>

#include "account/account_records.h"
#include "ui_update.h"

class ILogger;
class QLabel;
class QWebEngineView;

class Update : public QDialog {
  Q_OBJECT
 public:
  Update(const VersionInfo &offer, QWidget *parent);

  // The updater program to start; the program folder's "updater" by default.
  void SetUpdaterPath(const QString &path) { updaterPath_ = path; }
  void SetLogger(ILogger *log) { log_ = log; }
  // The notes' view; null when no web view can run in this process.
  QWebEngineView *View() const { return view_; }
  Ui::Update &Form() { return ui; }
  // The address the release notes were loaded from.
  QUrl ReleaseNotesAddress() const { return notesAddress_; }
  // The line shown in place of notes that could not be loaded (an error
  // answer, no answer, no address) or shown (no web view can run here);
  // hidden while the notes show.
  QLabel *NotesError() const { return notesError_; }

  // The notes' address with "&app=..&os=..&osver=.." appended to its query.
  static QUrl ReleaseNotesUrl(const QString &notes);

 public slots:
  void OnUpdate();
  void OnSkipThisVersion() {}

 private:
  Ui::Update ui;
  // Makes the notes' web view with its own profile.
  void MakeNotesView();
  // Puts the plain error line in place of the view.
  void ShowNotesError();

  QWebEngineView *view_ = nullptr;
  QLabel *notesError_ = nullptr;
  bool notesSettled_ = false;  // the notes' load has ended
  VersionInfo offer_;
  QString updaterPath_;
  ILogger *log_ = nullptr;
  QUrl notesAddress_;
};
