#pragma once
// The forms of ParseListLine and the checked number reading they share.
#include <cstdint>
#include <optional>
#include <string_view>

#include "plugins/ftp/listing/list_line.h"

namespace ftplisting {

bool ParseEplfLine(std::string_view line, ListLineRecord *record);
bool ParseUnixLine(std::string_view line, ListLineRecord *record, int64_t now);
bool ParseVmsLine(std::string_view line, ListLineRecord *record);
bool ParseMsDosLine(std::string_view line, ListLineRecord *record);

// A field made only of decimal digits whose value fits a signed 64-bit number
// (up to 9223372036854775807), or no value: a field with any other character,
// or one that overflows, is not a number, never an arbitrary one.
std::optional<int64_t> DecimalField(std::string_view field);
// A number field within [lo, hi].
std::optional<int64_t> DecimalField(std::string_view field, int64_t lo, int64_t hi);
// The month (0-11) of a three-letter English month word in any case.
std::optional<int> MonthWord(std::string_view word);

}  // namespace ftplisting
