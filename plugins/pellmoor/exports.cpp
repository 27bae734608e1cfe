// The eleven exports of libpellmoor.so.
#include "plugins/frame/cloud_exports.h"
#include "plugins/pellmoor/pellmoor.h"

namespace {

std::string PellmoorAuthFields() { return WebLoginFields("pellmoor", 780, 580, "Pellmoor Login"); }

IProtocol_V2 *NewPellmoor(const char *, IProtocolManager *manager) { return new Pellmoor(manager); }

// No option fields: GetOptFields answers 6. BindLogger(null) is kept: the
// library logs nothing until the next logger.
const CloudExports kPellmoorExports = {"pellmoor", AUTHTYPE_OAUTH2, PellmoorAuthFields, nullptr,
                                       NewPellmoor, CloudExports::NullLogger::Keep};

}  // namespace

QF_CLOUD_PLUGIN_EXPORTS(kPellmoorExports)
