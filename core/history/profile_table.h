#pragma once
// The name of a profile's file table. The profile identifier becomes part of
// SQL text, so only a plain UUID is accepted.
#include <QString>

// "qf_" and the identifier without "{", "}" and "-"; empty for an empty
// identifier. Throws INVALID_PARAMETER unless exactly 32 hexadecimal digits
// remain (letter case kept). Any thread.
QString ProfileTableName(const QString &guid);
