/*
 * Writes and reads the ASCII notes the host keeps about leftovers of uploads, and sends reports to
 * the host through IProtocolManager::SetValue under the leftover keys. Each note is a prefix,
 * decimal numbers each closed by a blank, and a path whose bytes EscapeBytes has made ASCII. The
 * Note functions write these forms, and their Parse counterparts read them back, returning false
 * for any text of another form. The Read functions take the JSON array of note texts the host
 * hands back and keep only the notes of one form. Every report catches all exceptions, so a
 * failing host call never reaches the caller.
 */
#include "plugins/frame/leftover_report.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "common/json_object.h"

namespace {

// The note's form: "cut% <at> <temporary>", the temporary's bytes "%",
// control and from 0x80 up written "%XX"; with a size, "seen% <at> <size>
// <temporary>"; kept, "kept% <at> <size> <temporary>", or, in a folder
// that refuses renames too, "kept-no-rename% <at> <size> <temporary>". The
// older form, "cut <at> <temporary>", held the bytes as they stood. A
// direct write: "direct% <at> <size> <target>"; a stored copy, "stored%
// <at> <size> <copy>"; copies of which ours cannot be told, "untold% <at>
// <size> <target>" followed by an LF and each copy (LFs escaped with the rest).
constexpr char kCutPrefix[] = "cut% ";
constexpr char kSeenPrefix[] = "seen% ";
constexpr char kKeptPrefix[] = "kept% ";
constexpr char kKeptNoRenamePrefix[] = "kept-no-rename% ";
constexpr char kDirectPrefix[] = "direct% ";
constexpr char kStoredPrefix[] = "stored% ";
constexpr char kUntoldPrefix[] = "untold% ";
constexpr char kOlderCutPrefix[] = "cut ";
// The limit used when the environment variable gives no acceptable value; it is also the highest
// value the variable may set.
constexpr int64_t kStaleSeconds = 180;
constexpr char kStaleVariable[] = "QF_STALE_TEMPORARY_SECONDS";

// A byte needs escaping when it is the escape sign itself, a control byte, DEL or any byte from
// 0x80 up; every other byte is printable ASCII and is written as it stands.
bool Escaped(unsigned char byte) { return byte == '%' || byte < 0x20 || byte >= 0x7f; }

// Writes each escaped byte as '%' and two uppercase hex digits, high nibble first: an LF (0x0A)
// becomes "%0A" and '%' becomes "%25", so a note stays printable ASCII whatever the path holds.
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

// Only uppercase digits count, the case EscapeBytes writes, so "%0a" is refused rather than read.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// False for a text that EscapeBytes cannot have written.
bool UnescapeBytes(const std::string &text, std::string *bytes) {
  // The output is cleared first; on failure it holds a partial path, which every caller here
  // discards.
  bytes->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char byte = static_cast<unsigned char>(text[i]);
    if (byte != '%') {
      // A raw byte that EscapeBytes would have escaped means the text was not written by it.
      if (Escaped(byte)) return false;
      *bytes += text[i];
      continue;
    }
    // Both digits must lie inside the text: for "a%" or "a%4" high is -1, and low stays -1
    // whenever high is, so the next test refuses both.
    const int high = i + 2 < text.size() ? HexValue(text[i + 1]) : -1;
    const int low = high >= 0 ? HexValue(text[i + 2]) : -1;
    // The decoded byte must be one that EscapeBytes escapes, which keeps one spelling per path:
    // "%25" gives '%', while "%2F" is refused because '/' would have been written as it stands.
    if (low < 0 || !Escaped(static_cast<unsigned char>(high * 16 + low))) return false;
    *bytes += static_cast<char>(high * 16 + low);
    // Skips the two hex digits; the loop's own increment then moves past the second.
    i += 2;
  }
  return true;
}

}  // namespace

// Sets kLeftoverFolderKey for the object to the folder id exactly as given; any exception from the
// host call is swallowed.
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

// Picks the form from the fields. kept wins over size, so a kept attempt always carries a size,
// with -1 written as 0. An unkept attempt with a size of 0 or more gives a seen note, and size -1
// gives the short cut note. For example, temporary "a b", at 100, size 5, not kept gives "seen%
// 100 5 a b".
std::string CutAttemptNote(const CutAttempt &attempt) {
  const std::string at = std::to_string(attempt.at) + " ";
  const std::string temporary = EscapeBytes(attempt.temporary);
  const std::string size = std::to_string(attempt.size < 0 ? 0 : attempt.size) + " ";
  if (attempt.kept) return (attempt.noRenames ? kKeptNoRenamePrefix : kKeptPrefix) + at + size + temporary;
  if (attempt.size >= 0) return kSeenPrefix + at + size + temporary;
  return kCutPrefix + at + temporary;
}

namespace {

// compare reads no further than the text's end, so a text shorter than the prefix simply does not
// match.
bool StartsWith(const std::string &text, const char *prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// A whole number of decimal digits at *from, up to the blank after it
// (which must follow, with more after it): *from moves past that blank.
bool ReadNumber(const std::string &note, size_t *from, int64_t *value) {
  // At least one digit is needed (blank == *from fails on an empty field), and something must
  // follow the blank, so a note never ends right after its numbers.
  const size_t blank = note.find(' ', *from);
  if (blank == std::string::npos || blank == *from || blank + 1 >= note.size()) return false;
  *value = 0;
  for (size_t i = *from; i < blank; ++i) {
    // Fails once *value exceeds INT64_MAX / 10 - 9, before the next step could pass INT64_MAX; a
    // minus sign or any other non-digit also fails, so negative numbers never read back.
    if (note[i] < '0' || note[i] > '9' || *value > INT64_MAX / 10 - 9) return false;
    *value = *value * 10 + (note[i] - '0');
  }
  *from = blank + 1;
  return true;
}

}  // namespace

bool ParseCutAttemptNote(const std::string &note, CutAttempt *attempt) {
  // The later tests compare the pointer to the chosen constant, not its text.
  const char *prefix = StartsWith(note, kCutPrefix)            ? kCutPrefix
                       : StartsWith(note, kSeenPrefix)         ? kSeenPrefix
                       : StartsWith(note, kKeptPrefix)         ? kKeptPrefix
                       : StartsWith(note, kKeptNoRenamePrefix) ? kKeptNoRenamePrefix
                       : StartsWith(note, kOlderCutPrefix)     ? kOlderCutPrefix
                                                               : nullptr;
  if (!prefix) return false;
  size_t from = std::strlen(prefix);
  // The note is parsed into a local CutAttempt, so *attempt stays unchanged whenever false is
  // returned.
  CutAttempt read;
  if (!ReadNumber(note, &from, &read.at)) return false;
  // Only the seen, kept and kept-no-rename forms carry a size; the cut forms leave it at -1, which
  // CutAttemptNote turns back into a cut note.
  if (prefix != kCutPrefix && prefix != kOlderCutPrefix && !ReadNumber(note, &from, &read.size))
    return false;
  read.kept = prefix == kKeptPrefix || prefix == kKeptNoRenamePrefix;
  read.noRenames = prefix == kKeptNoRenamePrefix;
  // The path is the rest of the note, blanks included; the older form keeps it exactly as written,
  // and the others must unescape without error.
  read.temporary = note.substr(from);
  if (prefix != kOlderCutPrefix && !UnescapeBytes(note.substr(from), &read.temporary))
    return false;
  *attempt = std::move(read);
  return true;
}

namespace {

// A report to the host: a JSON object of texts under `key`. Never throws.
void SendReport(IProtocolManager *manager, const std::string &pid, const char *key,
                std::initializer_list<std::pair<const char *, std::string>> fields) {
  if (!manager) return;
  try {
    // Each field goes in as a JSON text member, and the object's serialized text is what SetValue
    // receives under the key.
    JsonObject report;
    for (const auto &[name, value] : fields) report.Set(name, value);
    manager->SetValue(pid.c_str(), key, report.ToString().c_str());
  } catch (...) {
  }
}

}  // namespace

void ReportCutAttempt(IProtocolManager *manager, const std::string &pid, const std::string &folder,
                      const CutAttempt &attempt) {
  SendReport(manager, pid, kLeftoverNoteKey, {{"folder", folder}, {"note", CutAttemptNote(attempt)}});
}

void ReportRefusedRemoval(IProtocolManager *manager, const std::string &pid,
                          const std::string &folder, const std::string &name,
                          const std::string &reason, const char *kind) {
  // A null kind leaves the kind member out of the object instead of writing an empty text.
  if (kind)
    SendReport(manager, pid, kLeftoverRefusedKey,
               {{"folder", folder}, {"name", name}, {"reason", reason}, {"kind", kind}});
  else
    SendReport(manager, pid, kLeftoverRefusedKey,
               {{"folder", folder}, {"name", name}, {"reason", reason}});
}

std::string YoungTemporaryReason(int64_t age) {
  // A negative age is shown as 0 s; the limit is read afresh from StaleTemporarySeconds, so a
  // value set in the environment shows in the text.
  return "it was last written " + std::to_string(age < 0 ? 0 : age) +
         " s ago by the server's clock, so an upload may still be writing it; it goes once "
         "nobody has written it for " +
         std::to_string(StaleTemporarySeconds()) + " s";
}

std::string UnclockedTemporaryReason() {
  return "its age cannot be read by the server's clock; it goes once runs have found it "
         "unchanged for " +
         std::to_string(StaleTemporarySeconds()) + " s";
}

std::string UnansweredTemporaryReason() {
  return "the server gave no word when it was looked at, so it is looked at again";
}

void ReportTemporaryLeft(IProtocolManager *manager, const std::string &pid,
                         const std::string &folder, const std::string &name,
                         const std::string &reason) {
  ReportRefusedRemoval(manager, pid, folder, name, reason, "unjudged");
}

namespace {

// The notes of a JSON array of note texts that `parse` reads; others are
// passed over. Never throws.
template <typename Note>
std::vector<Note> ReadNotes(const char *value, bool (*parse)(const std::string &, Note *)) {
  // A null value or a text that is not a JSON array gives no notes. Elements that are not strings,
  // or that parse refuses, are skipped. If a JSON call throws partway, the notes read up to that
  // point are returned.
  std::vector<Note> read;
  if (!value) return read;
  try {
    JsonObject notes(value);
    if (!notes.IsArray()) return read;
    for (unsigned i = 0; i < notes.Size(); ++i) {
      Note one;
      JsonObject note = notes[static_cast<int>(i)];
      if (note.Node().isString() && parse(note.AsString(), &one)) read.push_back(std::move(one));
    }
  } catch (...) {
  }
  return read;
}

}  // namespace

std::vector<CutAttempt> ReadCutAttempts(const char *value) {
  return ReadNotes<CutAttempt>(value, ParseCutAttemptNote);
}

namespace {

// "<prefix><at> <size> <path>", the path's bytes escaped, and back.
std::string TimedSizeNote(const char *prefix, int64_t at, int64_t size, const std::string &path) {
  // A negative size is written as 0, as in CutAttemptNote; the path goes last, so it may hold
  // blanks.
  return prefix + std::to_string(at) + " " + std::to_string(size < 0 ? 0 : size) + " " +
         EscapeBytes(path);
}
bool ParseTimedSizeNote(const char *prefix, const std::string &note, int64_t *at, int64_t *size,
                        std::string *path) {
  // Both numbers must be present, and the path is all that follows the second blank; ReadNumber
  // requires something after that blank, so the path is never empty.
  if (!StartsWith(note, prefix)) return false;
  size_t from = std::strlen(prefix);
  return ReadNumber(note, &from, at) && ReadNumber(note, &from, size) &&
         UnescapeBytes(note.substr(from), path);
}

}  // namespace

std::string DirectWriteNote(const DirectWrite &write) {
  return TimedSizeNote(kDirectPrefix, write.at, write.size, write.target);
}

bool ParseDirectWriteNote(const std::string &note, DirectWrite *write) {
  // Reading into a local copy leaves *write untouched on failure; the stored and untold readers do
  // the same.
  DirectWrite read;
  if (!ParseTimedSizeNote(kDirectPrefix, note, &read.at, &read.size, &read.target)) return false;
  *write = std::move(read);
  return true;
}

std::string StoredCopyNote(const StoredCopy &copy) {
  return TimedSizeNote(kStoredPrefix, copy.at, copy.size, copy.copy);
}

bool ParseStoredCopyNote(const std::string &note, StoredCopy *copy) {
  StoredCopy read;
  if (!ParseTimedSizeNote(kStoredPrefix, note, &read.at, &read.size, &read.copy)) return false;
  *copy = std::move(read);
  return true;
}

std::vector<StoredCopy> ReadStoredCopies(const char *value) {
  return ReadNotes<StoredCopy>(value, ParseStoredCopyNote);
}

void ReportStoredCopy(IProtocolManager *manager, const std::string &pid, const std::string &folder,
                      const StoredCopy &copy) {
  SendReport(manager, pid, kLeftoverNoteKey, {{"folder", folder}, {"note", StoredCopyNote(copy)}});
}

std::vector<DirectWrite> ReadDirectWrites(const char *value) {
  return ReadNotes<DirectWrite>(value, ParseDirectWriteNote);
}

void ReportDirectWrite(IProtocolManager *manager, const std::string &pid, const std::string &folder,
                       const DirectWrite &write) {
  SendReport(manager, pid, kLeftoverNoteKey, {{"folder", folder}, {"note", DirectWriteNote(write)}});
}

void ReportIncompleteCopy(IProtocolManager *manager, const std::string &pid,
                          const std::string &folder, const std::string &name,
                          const std::string &reason) {
  SendReport(manager, pid, kLeftoverIncompleteKey,
             {{"folder", folder}, {"name", name}, {"reason", reason}});
}

int64_t StaleTemporarySeconds() {
  // Read on every call, so a change to the variable takes effect at once. An unset or empty
  // variable, trailing characters, a negative value or one above 180 all give 180: "30" gives 30,
  // while "30s" and "500" give 180.
  const char *text = std::getenv(kStaleVariable);
  if (!text || !*text) return kStaleSeconds;
  char *end = nullptr;
  const long long value = std::strtoll(text, &end, 10);
  if (*end != '\0' || value < 0 || value > kStaleSeconds) return kStaleSeconds;
  return value;
}

bool LiesStaleBack(int64_t now, int64_t modified) {
  // A time of zero or less on either side means unknown and never counts as stale. With the
  // default limit, now 1000 and modified 820 are 180 seconds apart, which counts as stale;
  // modified 821 does not.
  return now > 0 && modified > 0 && now - modified >= StaleTemporarySeconds();
}

std::string UntoldCopiesNote(const UntoldCopies &untold) {
  // Target and copies are joined with LF before escaping, so each LF becomes "%0A" and the note
  // stays a single line.
  std::string paths = untold.target;
  for (const std::string &copy : untold.copies) paths += "\n" + copy;
  return TimedSizeNote(kUntoldPrefix, untold.at, untold.size, paths);
}

bool ParseUntoldCopiesNote(const std::string &note, UntoldCopies *untold) {
  UntoldCopies read;
  std::string paths;
  if (!ParseTimedSizeNote(kUntoldPrefix, note, &read.at, &read.size, &paths)) return false;
  // Splits the unescaped paths at each LF: the first piece is the target and the rest are copies.
  // An empty piece, from two adjacent LFs or an LF at either end, makes the whole note unreadable.
  size_t at = 0;
  for (bool first = true;; first = false) {
    const size_t end = paths.find('\n', at);
    const std::string path = paths.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (path.empty()) return false;
    if (first)
      read.target = path;
    else
      read.copies.push_back(path);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  *untold = std::move(read);
  return true;
}

std::vector<UntoldCopies> ReadUntoldCopies(const char *value) {
  return ReadNotes<UntoldCopies>(value, ParseUntoldCopiesNote);
}

void ReportUntoldCopies(IProtocolManager *manager, const std::string &pid,
                        const std::string &folder, const UntoldCopies &untold) {
  SendReport(manager, pid, kLeftoverNoteKey, {{"folder", folder}, {"note", UntoldCopiesNote(untold)}});
}
