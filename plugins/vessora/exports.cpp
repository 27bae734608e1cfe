// The eleven exports of libvessora.so.
#include "plugins/frame/cloud_exports.h"
#include "plugins/vessora/vessora.h"

namespace {
// Plug-in descriptor: the name "vessora", OAuth2 authentication, its auth and option fields, and
// the factory NewVessora.
const CloudExports kVessoraExports = {"vessora", AUTHTYPE_OAUTH2, VessoraAuthFields, VessoraOptFields,
                                      NewVessora};
}

QF_CLOUD_PLUGIN_EXPORTS(kVessoraExports)
