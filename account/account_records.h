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

// What one look-up of the newest version came to. Only an answer that is a
// version answer tells whether the running build is the newest.
struct LatestVersionAnswer {
  enum class Outcome {
    Offer,        // the server offers a newer build: `offer`
    UpToDate,     // a version answer that names nothing newer
    Unreachable,  // no server answered (refused or dropped connection, time-out)
    Refused,      // the server answered with a status outside 200-299
    Unreadable,   // an answer that is no version answer
  };
  Outcome outcome = Outcome::Unreachable;
  VersionInfo offer;
  long status = 0;      // Refused: the HTTP status
  QString serverError;  // Refused: the server's error report (rich text); "" without a session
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
