#pragma once
// Telling the host that a listed folder still holds a leftover of ours (an
// upload's temporary, an old file kept aside) that the listing hid and could
// not remove yet, so that a later run lists that folder again
// (kLeftoverFolderKey, host_services.h).
#include <string>

#include "contract/host_services.h"

// Reports `folder` (the id exactly as GetFileList was given it) under the
// object's `pid`; nothing without a manager. Never throws. Any thread, during
// the GetFileList of that folder.
void ReportLeftoverFolder(IProtocolManager *manager, const std::string &pid, const std::string &folder);
