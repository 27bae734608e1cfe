// The eleven exports of libfennick.so.
#include "plugins/fennick/fennick.h"
#include "plugins/frame/cloud_exports.h"

namespace {

std::string FennickAuthFields() { return WebLoginFields("gdrive", 500, 700, "FennickDrive Login"); }

IProtocol_V2 *NewFennick(const char *, IProtocolManager *manager) { return new FennickDrive(manager); }

// No option fields: GetOptFields answers 6.
const CloudExports kFennickExports = {"gdrive", AUTHTYPE_OAUTH2, FennickAuthFields, nullptr,
                                      NewFennick};

}  // namespace

QF_CLOUD_PLUGIN_EXPORTS(kFennickExports)
