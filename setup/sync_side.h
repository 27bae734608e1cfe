#pragma once
// _SYNCOBJINFO: the add-sync dialog's record of one side (source or target):
// the plug-in chosen, its protocol object, the sign-in object, the side's
// option store and widgets. Owned by the dialog; the connect-result event
// carries a pointer to it, and the dialog's connect thread reads it while the
// dialog leaves it alone (its lists and Connect buttons are disabled then).
#include <memory>

#include "common/json_object.h"
#include "contract/auth.h"
#include "contract/protocol.h"
#include "core/plugins/protocol_manager_ext.h"

class Protocol;
class QLabel;
class QTreeWidget;

struct _SYNCOBJINFO {
  // Destroyed last: the protocol object keeps a pointer to it until released.
  ProtocolManagerExt manager;
  Protocol *plugin = nullptr;  // the registry's record; null until chosen
  std::shared_ptr<IProtocol_V2> instance;  // released through its Release
  std::shared_ptr<IAuth> authenticator;    // null without sign-in or after a failure
  QTreeWidget *folderTree = nullptr;
  QLabel *accountLabel = nullptr;
  JsonObject authJson{static_cast<const char *>(nullptr)};  // null until signed in
};
