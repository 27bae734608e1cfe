#pragma once
// The small records the account client hands out: the version record of the
// running build, the signed-in account and the rows of the account panel.
#include <QString>

#include <cstdint>
#include <string>

// What the account server says about a version of the program.
struct VersionInfo {
  QString version;
  QString release_note_url;
  QString download_url;
  bool is_beta = false;
  bool force_update = false;
};

// The signed-in account; all zero or empty when nobody is signed in.
struct AccountInfo {
  int64_t id = 0;
  std::string email;
  bool is_active = false;
  std::string date_joined;
};

// One name and value row of the account panel.
struct InfoRow {
  QString name;
  QString value;
};
