#include "plugins/frame/leftover_report.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "common/json_object.h"

namespace {

// The note's form: "cut <at> <temporary>".
constexpr char kCutPrefix[] = "cut ";
constexpr int64_t kStaleSeconds = 180;
constexpr char kStaleVariable[] = "QF_STALE_TEMPORARY_SECONDS";

}  // namespace

void ReportLeftoverFolder(IProtocolManager *manager, const std::string &pid, const std::string &folder) {
  if (!manager) return;
  try {
    manager->SetValue(pid.c_str(), kLeftoverFolderKey, folder.c_str());
  } catch (...) {
  }
}

std::string CutAttemptNote(const CutAttempt &attempt) {
  return kCutPrefix + std::to_string(attempt.at) + " " + attempt.temporary;
}

bool ParseCutAttemptNote(const std::string &note, CutAttempt *attempt) {
  const size_t prefix = sizeof kCutPrefix - 1;
  if (note.compare(0, prefix, kCutPrefix) != 0) return false;
  const size_t blank = note.find(' ', prefix);
  if (blank == std::string::npos || blank == prefix || blank + 1 >= note.size()) return false;
  int64_t at = 0;
  for (size_t i = prefix; i < blank; ++i) {
    if (note[i] < '0' || note[i] > '9' || at > INT64_MAX / 10 - 9) return false;
    at = at * 10 + (note[i] - '0');
  }
  attempt->at = at;
  attempt->temporary = note.substr(blank + 1);
  return true;
}

void ReportCutAttempt(IProtocolManager *manager, const std::string &pid, const std::string &folder,
                      const CutAttempt &attempt) {
  if (!manager) return;
  try {
    JsonObject report;
    report.Set("folder", folder);
    report.Set("note", CutAttemptNote(attempt));
    manager->SetValue(pid.c_str(), kLeftoverNoteKey, report.ToString().c_str());
  } catch (...) {
  }
}

std::vector<CutAttempt> ReadCutAttempts(const char *value) {
  std::vector<CutAttempt> attempts;
  if (!value) return attempts;
  try {
    JsonObject notes(value);
    if (!notes.IsArray()) return attempts;
    for (unsigned i = 0; i < notes.Size(); ++i) {
      CutAttempt attempt;
      JsonObject note = notes[static_cast<int>(i)];
      if (note.Node().isString() && ParseCutAttemptNote(note.AsString(), &attempt))
        attempts.push_back(std::move(attempt));
    }
  } catch (...) {
  }
  return attempts;
}

int64_t StaleTemporarySeconds() {
  const char *text = std::getenv(kStaleVariable);
  if (!text || !*text) return kStaleSeconds;
  char *end = nullptr;
  const long long value = std::strtoll(text, &end, 10);
  if (*end != '\0' || value < 0 || value > kStaleSeconds) return kStaleSeconds;
  return value;
}

bool LiesStaleBack(int64_t now, int64_t modified) {
  return now > 0 && modified > 0 && now - modified >= StaleTemporarySeconds();
}
