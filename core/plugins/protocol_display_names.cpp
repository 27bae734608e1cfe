/*
 * Holds a fixed table from plug-in id text to display name, and looks up a plug-in's id text in
 * it: first the whole text, then each id in turn.
 */
#include "core/plugins/protocol_display_names.h"

#include <sstream>

const std::map<std::string, QString> &ProtocolDisplayNames() {
  // A function-local static, so the table is built once, on the first call, with thread-safe
  // initialisation.
  static const std::map<std::string, QString> names = {
      {"gdrive", QStringLiteral("Fennick Drive")},
      {"pellmoor", QStringLiteral("Pellmoor")},
      {"lantry", QStringLiteral("Lantry")},
      {"skydrive", QStringLiteral("Skerrow")},
      {"box", QStringLiteral("Box")},
      {"skerrowbiz", QStringLiteral("Skerrow for Business")},
      {"ftp;ftps;ad_ftp", QStringLiteral("FTP/FTPS")},
      {"sftp", QStringLiteral("SFTP")},
      {"dav", QStringLiteral("WebDAV")},
      {"fennick_cloud_storage", QStringLiteral("Fennick Cloud Storage")},
      {"vessora", QStringLiteral("Vessora")},
      {"skerrow4b", QStringLiteral("Skerrow for Business")},
      {"pebblefold", QStringLiteral("Local Disk")},
  };
  return names;
}

bool FindDisplayName(const std::string &ids, QString *name) {
  const auto &names = ProtocolDisplayNames();
  auto found = names.find(ids);
  if (found == names.end()) {
    // Fallback: split the text on ';' and take the first id that has a row; for example, "sftp;x"
    // finds "sftp".
    std::istringstream parts(ids);
    std::string id;
    while (std::getline(parts, id, ';')) {
      found = names.find(id);
      if (found != names.end()) break;
    }
  }
  if (found == names.end()) return false;
  if (name) *name = found->second;
  return true;
}

// With no ';', find returns npos and substr keeps the whole text.
std::string FirstProtocolId(const std::string &ids) { return ids.substr(0, ids.find(';')); }
