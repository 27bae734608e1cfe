// The eleven exports of libskerrowbiz.so: the business edition alone.
#include "plugins/frame/cloud_exports.h"
#include "plugins/skerrow/skerrow_biz.h"
#include "plugins/skerrow/skerrow_fields.h"
#include "plugins/skerrow/skerrow_hosts.h"

namespace {

IProtocol_V2 *NewSkerrowBiz(const char *name, IProtocolManager *manager) {
  return new SkerrowBiz(name, manager, kSkerrowBizIdentity);
}

// No option groups: GetOptFields answers 6.
const CloudExports kSkerrowBizExports = {"skerrow4b", AUTHTYPE_OAUTH2, SkerrowBizAuthFields, nullptr,
                                         NewSkerrowBiz};

}  // namespace

QF_CLOUD_PLUGIN_EXPORTS(kSkerrowBizExports)
