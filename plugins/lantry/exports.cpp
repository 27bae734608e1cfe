// The eleven exports of liblantry.so.
#include "plugins/frame/cloud_exports.h"
#include "plugins/lantry/lantry.h"

namespace {

std::string LantryAuthFields() { return WebLoginFields("lantry", 600, 500, "Lantry Login"); }

IProtocol_V2 *NewLantry(const char *, IProtocolManager *manager) { return new Lantry(manager); }

// No option fields: GetOptFields answers 6.
const CloudExports kLantryExports = {"lantry", AUTHTYPE_OAUTH2, LantryAuthFields, nullptr, NewLantry};

}  // namespace

QF_CLOUD_PLUGIN_EXPORTS(kLantryExports)
