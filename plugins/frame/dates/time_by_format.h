#pragma once
// A strptime-like reader of times in a fixed, English-named format.
#include <cstddef>
#include <ctime>
#include <optional>
#include <string_view>

// Reads `text` by `format` (the strptime conversions %a %A %b %B %h %C %c %D
// %d %e %F %G %g %H %I %j %k %l %M %m %n %p %R %r %S %T %t %U %u %V %W %w %X
// %x %Y %y %Z %z %% with the E/O modifiers each allows) into `fields`, setting
// only what the format reads; the caller clears `fields` first. Returns the
// position in `text` after the last character read, or no value when the
// text does not match (fields read before the mismatch stay set). Never
// reads outside `text` or `format`. Reentrant.
std::optional<size_t> ParseTimeByFormat(std::string_view text, std::string_view format,
                                        std::tm *fields);
