#pragma once
// MLSD/MLST lines (RFC 3659): "fact=value;fact=value; name".
#include <string_view>

#include "contract/fs_records.h"

// Fills attr, size, the three times and filename of `record` from the facts
// of `line`; a line without a blank sets nothing. Fact names are compared
// without case; "type" "file" (any case) is a file, every other type a
// folder; "modify" must be a full YYYYMMDDHHMMSS[.fff] time or is ignored.
// Facts apply in their order. Reentrant.
void ParseMlsxFacts(std::string_view line, _FS_FILE_V2 *record);

// Whether two fact texts (names, or values such as types) are the same but
// for the case of ASCII letters.
bool SameFactText(std::string_view a, std::string_view b);

// The value of the fact `name` (compared without case) of an MLSD/MLST line,
// case kept; empty when the line has no such fact. Reentrant.
std::string_view MlsxFact(std::string_view line, std::string_view name);
