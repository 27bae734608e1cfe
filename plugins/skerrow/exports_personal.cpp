// The eleven exports of libskerrow.so: the personal edition (its objects are
// always the personal class).
#include "plugins/frame/cloud_exports.h"
#include "plugins/skerrow/skerrow.h"
#include "plugins/skerrow/skerrow_fields.h"
#include "plugins/skerrow/skerrow_hosts.h"

namespace {

IProtocol_V2 *NewSkerrow(const char *name, IProtocolManager *manager) {
  return new Skerrow(name, manager, kSkerrowIdentity);
}

// No option groups: GetOptFields answers 6.
const CloudExports kSkerrowExports = {"skydrive;skerrow", AUTHTYPE_OAUTH2, SkerrowAuthFields, nullptr,
                                      NewSkerrow};

}  // namespace

QF_CLOUD_PLUGIN_EXPORTS(kSkerrowExports)
