#include "core/app/kv_application.h"

#include <QDir>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QStandardPaths>

#include "core/app/instance_lock.h"
#include "core/app/user_name.h"

namespace {

const char kLockFile[] = "quillfern.lock";
const char kChannelFile[] = "quillfern.channel";

}  // namespace

KvApplication::KvApplication(int &argc, char **argv)
    : QApplication(argc, argv),
      server_(this),
      translationsFolder_(QLibraryInfo::location(QLibraryInfo::TranslationsPath)) {
  connect(&server_, &QLocalServer::newConnection, this, &KvApplication::ClientConnected);
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  const QString user = UserDisplayName();
  if (!user.isEmpty()) instanceName_ = "Quillfern_" + user;
  // The runtime folder is the user's own (0700), so fixed file names in it
  // name this user's instance; the display name is no safe file name.
  const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (instanceName_.isEmpty() || runtime.isEmpty()) return;
  lock_ = std::make_unique<InstanceLock>(QDir(runtime).filePath(kLockFile));
  channelPath_ = QDir(runtime).filePath(kChannelFile);
}

KvApplication::~KvApplication() {
  server_.close();
  lock_.reset();
}

bool KvApplication::IsRunning() const { return lock_ && lock_->HeldElsewhere(); }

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
    box.exec();
  }
  errorBoxOpen_ = false;
  const QString next = pendingError_;
  pendingError_.clear();
  // From the loop that runs once this call has returned, never from here.
  if (!next.isEmpty() && next != message)
    QMetaObject::invokeMethod(this, "ShowError", Qt::QueuedConnection, Q_ARG(QString, next));
}
