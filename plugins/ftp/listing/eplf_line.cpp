// EPLF: "+fact,fact,...,<tab>name", for example "+m1600000000,s2048,r,\treport.txt".
#include "plugins/ftp/listing/list_forms.h"

namespace ftplisting {

namespace {
// Applies one fact; false when a size or time fact is not a number.
bool ApplyFact(std::string_view fact, ListLineRecord *record) {
  if (fact.empty()) return true;
  const std::string_view rest = fact.substr(1);
  switch (fact[0]) {
    case '/':
      record->tryFolder = true;
      return true;
    case 'r':
      record->tryFile = true;
      return true;
    case 's': {
      const std::optional<int64_t> size = DecimalField(rest);
      if (!size) return false;
      record->sizeKind = 1;
      record->size = *size;
      return true;
    }
    case 'm': {
      const std::optional<int64_t> seconds = DecimalField(rest);
      if (!seconds) return false;
      record->timeKind = LIST_TIME_SERVER_SECONDS;
      record->time = *seconds;
      return true;
    }
    case 'i':
      record->idKind = 1;
      record->id = rest;
      return true;
    default:
      return true;  // facts we do not use
  }
}
}  // namespace

bool ParseEplfLine(std::string_view line, ListLineRecord *record) {
  size_t factStart = 1;
  for (size_t pos = 1; pos < line.size(); ++pos) {
    if (line[pos] == '\t') {
      record->name = line.substr(pos + 1);
      return true;
    }
    if (line[pos] == ',') {
      if (!ApplyFact(line.substr(factStart, pos - factStart), record)) return false;
      factStart = pos + 1;
    }
  }
  return false;  // no tab, no name
}

}  // namespace ftplisting
