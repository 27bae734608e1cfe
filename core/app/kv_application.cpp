#include "core/app/kv_application.h"

#include <QLibraryInfo>
#include <QMessageBox>

#include "core/app/user_name.h"

KvApplication::KvApplication(int &argc, char **argv)
    : QApplication(argc, argv), translationsFolder_(QLibraryInfo::location(QLibraryInfo::TranslationsPath)) {
  const QString user = UserDisplayName();
  if (!user.isEmpty()) instanceName_ = "Quillfern_" + user;
}

KvApplication::~KvApplication() = default;

void KvApplication::ShowError(QString message) {
  // The box's own event loop runs further queued reports: they wait, the
  // latest only, instead of opening a box inside this one.
  if (errorBoxOpen_) {
    pendingError_ = message;
    return;
  }
  errorBoxOpen_ = true;
  {
    QMessageBox box(mainWindow_);
    box.setTextFormat(Qt::RichText);
    box.setText(message);
    PrepareErrorBox(box);
    box.exec();
  }
  errorBoxOpen_ = false;
  const QString next = pendingError_;
  pendingError_.clear();
  // From the loop that runs once this call has returned, never from here.
  if (!next.isEmpty() && next != message)
    QMetaObject::invokeMethod(this, "ShowError", Qt::QueuedConnection, Q_ARG(QString, next));
}
