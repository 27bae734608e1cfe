#include "plugins/frame/leftover_report.h"

void ReportLeftoverFolder(IProtocolManager *manager, const std::string &pid, const std::string &folder) {
  if (!manager) return;
  try {
    manager->SetValue(pid.c_str(), kLeftoverFolderKey, folder.c_str());
  } catch (...) {
  }
}
