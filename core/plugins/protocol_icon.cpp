#include "core/plugins/protocol_icon.h"

#include <QString>
#include <mutex>

// The resources are compiled into a static library: register them explicitly
// so the linker keeps them.
static void RegisterProgramResources() { Q_INIT_RESOURCE(quillfern); }

QPixmap ProtocolIcon(const std::string &id) {
  static std::once_flag once;
  std::call_once(once, RegisterProgramResources);
  return QPixmap(QStringLiteral(":/quillfern/Resources/") + QString::fromStdString(id) +
                 QStringLiteral("_icon.png"));
}
