#pragma once
// Telling the host that a folder still holds a leftover of ours (an upload's
// temporary, an old file kept aside) that a listing hid or an upload left and
// that could not be removed yet, so that a later run lists that folder again
// (kLeftoverFolderKey, host_services.h).
#include <string>

#include "contract/host_services.h"

// Reports `folder` (the id exactly as GetFileList or Upload was given it)
// under the object's `pid`; nothing without a manager. Never throws. Any
// thread, during the GetFileList of that folder or an Upload into it.
void ReportLeftoverFolder(IProtocolManager *manager, const std::string &pid, const std::string &folder);
