// The eleven exports of libbox.so.
#include "plugins/box/box.h"
#include "plugins/frame/cloud_exports.h"

namespace {

std::string BoxAuthFields() { return WebLoginFields("box", 500, 600, "Box Login"); }

IProtocol_V2 *NewBox(const char *, IProtocolManager *manager) { return new Box(manager); }

// No option fields: GetOptFields answers 6.
const CloudExports kBoxExports = {"box", AUTHTYPE_OAUTH2, BoxAuthFields, nullptr, NewBox};

}  // namespace

QF_CLOUD_PLUGIN_EXPORTS(kBoxExports)
