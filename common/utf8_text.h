#pragma once
// Checks on names that should be UTF-8 but come from outside (a disk, a
// server's listing), and their printable form for the log and the report.
#include <cstddef>
#include <string>
#include <string_view>

// Well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
bool IsValidUtf8(std::string_view text);

// The text with every byte that is not part of a well-formed UTF-8 sequence
// written as "\xNN" (lower-case hex); well-formed text comes back unchanged.
std::string EscapeInvalidUtf8(std::string_view text);

// The length of the longest start of `text` of at most `max` bytes that
// cuts no character in two (a cut never falls before a continuation byte).
size_t WholeCharactersIn(std::string_view text, size_t max);
