#pragma once
// Node ids go into URL paths unescaped: an id that could change what a URL
// addresses is refused before any request is made.
#include <string>

// True for a non-empty id free of "/", "?", "#", "%", quotes, backslashes,
// blanks and control bytes (below 0x20 and 0x7F). Pure.
bool IsSafeNodeId(const std::string &id);
