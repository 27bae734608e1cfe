/*
 * Reads MLSD/MLST lines: the text before the first blank is a ";"-separated fact list and the rest
 * is the name. ParseMlsxFacts hands each fact to ApplyFact, which uses ApplyModify to turn
 * "modify" into the interface time text. MlsxFact looks up a single fact by name, and SameFactText
 * gives the ASCII case-blind comparison that both of them use.
 */
#include "plugins/ftp/listing/mlsx_facts.h"

#include <string>

#include "plugins/frame/dates/civil_calendar.h"
#include "plugins/ftp/listing/list_forms.h"
#include "plugins/ftp/listing/list_time_text.h"

namespace ftplisting {

namespace {

// "YYYYMMDDHHMMSS" with an optional ".fff" (dropped); UTC by the standard.
bool ApplyModify(std::string_view value, _FS_FILE_V2 *record) {
  if (value.size() < 14) return false;
  const std::string_view rest = value.substr(14);
  // Only a dot followed by digits may follow: "20200101120000.5" passes, while "20200101120000Z"
  // and a bare trailing "." are refused.
  if (!rest.empty() && (rest[0] != '.' || !DecimalField(rest.substr(1)))) return false;
  const auto year = DecimalField(value.substr(0, 4), 1, 9999);
  const auto month = DecimalField(value.substr(4, 2), 1, 12);
  const auto day = DecimalField(value.substr(6, 2), 1, 31);
  const auto hour = DecimalField(value.substr(8, 2), 0, 23);
  const auto minute = DecimalField(value.substr(10, 2), 0, 59);
  // Up to 60, so a leap second is accepted.
  const auto second = DecimalField(value.substr(12, 2), 0, 60);
  if (!year || !month || !day || !hour || !minute || !second) return false;
  // The calendar check takes a 0-based month, so "20230230" is refused as 30 February.
  if (!qfdates::IsCalendarDate(*year, static_cast<int>(*month - 1), *day)) return false;
  SetRecordTimes(record, ListTimeText(*year, static_cast<int>(*month), static_cast<int>(*day),
                                      static_cast<int>(*hour), static_cast<int>(*minute),
                                      static_cast<int>(*second)));
  return true;
}

void ApplyFact(std::string_view piece, _FS_FILE_V2 *record) {
  const size_t eq = piece.find('=');
  if (eq == std::string_view::npos) return;
  const std::string_view name = piece.substr(0, eq);
  const std::string_view value = piece.substr(eq + 1);
  if (SameFactText(name, "type")) {
    if (SameFactText(value, "file")) {
      record->attr = FS_ATTR_FILE;
    } else {
      // Its size is cleared, but a size fact later in the same line sets it again, since facts
      // apply in order.
      record->attr = FS_ATTR_FOLDER;  // dir, cdir, pdir, OS.unix=slink:...
      record->size = 0;
    }
  } else if (SameFactText(name, "modify")) {
    // A refused time is ignored and the record's times stay as they were.
    ApplyModify(value, record);
  } else if (SameFactText(name, "size") || SameFactText(name, "sizd")) {
    // A size that is not a number leaves the record's size unchanged.
    if (const std::optional<int64_t> size = DecimalField(value)) record->size = *size;
  }
}

}  // namespace

}  // namespace ftplisting

bool SameFactText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Only A to Z are folded; other bytes, non-ASCII ones included, must match exactly.
    const char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
    const char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] + 32) : b[i];
    if (x != y) return false;
  }
  return true;
}

void ParseMlsxFacts(std::string_view line, _FS_FILE_V2 *record) {
  if (record == nullptr) return;
  try {
    const size_t blank = line.find(' ');
    if (blank == std::string_view::npos) return;
    const std::string_view facts = line.substr(0, blank);
    // Everything after the first blank is the name, so a name holding blanks is kept whole.
    record->filename = std::string(line.substr(blank + 1));
    size_t start = 0;
    // The "<=" also reads a last fact with no trailing ";". With one, "type=file;size=5;" yields a
    // final empty piece, which ApplyFact drops because it has no "=".
    while (start <= facts.size()) {
      size_t end = facts.find(';', start);
      if (end == std::string_view::npos) end = facts.size();
      ftplisting::ApplyFact(facts.substr(start, end - start), record);
      start = end + 1;
    }
  } catch (...) {
  }
}

std::string_view MlsxFact(std::string_view line, std::string_view name) {
  const size_t blank = line.find(' ');
  if (blank == std::string_view::npos) return {};
  const std::string_view facts = line.substr(0, blank);
  size_t start = 0;
  while (start < facts.size()) {
    size_t end = facts.find(';', start);
    if (end == std::string_view::npos) end = facts.size();
    const std::string_view piece = facts.substr(start, end - start);
    const size_t eq = piece.find('=');
    // The first fact with that name wins.
    if (eq != std::string_view::npos && SameFactText(piece.substr(0, eq), name))
      return piece.substr(eq + 1);
    start = end + 1;
  }
  return {};
}
