#pragma once
// The spellings of a profile in the history. The profile identifier becomes
// part of SQL text, so only a plain UUID is accepted; and one profile has one
// spelling, whatever case, braces or dashes its identifier came with, so its
// file table and its run rows are always found together.
#include <QString>

// The identifier as 32 lower-case hexadecimal digits ("{0A1B-...}" and
// "0a1b..." alike); empty for an empty identifier. Throws INVALID_PARAMETER
// unless exactly 32 hexadecimal digits remain once "{", "}" and "-" are
// removed. Any thread.
QString CanonicalProfileId(const QString &guid);
// "qf_" and the canonical identifier; empty for an empty identifier. Throws
// as CanonicalProfileId. Any thread.
QString ProfileTableName(const QString &guid);
