#include "plugins/frame/leftover_report.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "common/json_object.h"

namespace {

// The note's form: "cut% <at> <temporary>", the temporary's bytes "%",
// control and from 0x80 up written "%XX". The older form, "cut <at>
// <temporary>", held the bytes as they stood.
constexpr char kCutPrefix[] = "cut% ";
constexpr char kOlderCutPrefix[] = "cut ";
constexpr int64_t kStaleSeconds = 180;
constexpr char kStaleVariable[] = "QF_STALE_TEMPORARY_SECONDS";

bool Escaped(unsigned char byte) { return byte == '%' || byte < 0x20 || byte >= 0x7f; }

std::string EscapeBytes(const std::string &bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : bytes) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (!Escaped(byte)) {
      out += c;
      continue;
    }
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0f];
  }
  return out;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// False for a text that EscapeBytes cannot have written.
bool UnescapeBytes(const std::string &text, std::string *bytes) {
  bytes->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char byte = static_cast<unsigned char>(text[i]);
    if (byte != '%') {
      if (Escaped(byte)) return false;
      *bytes += text[i];
      continue;
    }
    const int high = i + 2 < text.size() ? HexValue(text[i + 1]) : -1;
    const int low = high >= 0 ? HexValue(text[i + 2]) : -1;
    if (low < 0 || !Escaped(static_cast<unsigned char>(high * 16 + low))) return false;
    *bytes += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return true;
}

}  // namespace

void ReportLeftoverFolder(IProtocolManager *manager, const std::string &pid, const std::string &folder) {
  if (!manager) return;
  try {
    manager->SetValue(pid.c_str(), kLeftoverFolderKey, folder.c_str());
  } catch (...) {
  }
}

int64_t LocalSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string CutAttemptNote(const CutAttempt &attempt) {
  return kCutPrefix + std::to_string(attempt.at) + " " + EscapeBytes(attempt.temporary);
}

bool ParseCutAttemptNote(const std::string &note, CutAttempt *attempt) {
  const bool escaped = note.compare(0, sizeof kCutPrefix - 1, kCutPrefix) == 0;
  if (!escaped && note.compare(0, sizeof kOlderCutPrefix - 1, kOlderCutPrefix) != 0) return false;
  const size_t prefix = escaped ? sizeof kCutPrefix - 1 : sizeof kOlderCutPrefix - 1;
  const size_t blank = note.find(' ', prefix);
  if (blank == std::string::npos || blank == prefix || blank + 1 >= note.size()) return false;
  int64_t at = 0;
  for (size_t i = prefix; i < blank; ++i) {
    if (note[i] < '0' || note[i] > '9' || at > INT64_MAX / 10 - 9) return false;
    at = at * 10 + (note[i] - '0');
  }
  std::string temporary = note.substr(blank + 1);
  if (escaped && !UnescapeBytes(note.substr(blank + 1), &temporary)) return false;
  attempt->at = at;
  attempt->temporary = std::move(temporary);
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
