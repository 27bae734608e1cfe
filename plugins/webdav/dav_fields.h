#pragma once
// The field lists of the webdav plug-in: the credential form (one group,
// "Connect Information") and the options (the "Options" and "Proxy" groups).
#include "common/json_object.h"

JsonObject DavAuthFields();
JsonObject DavOptionFields();
