#pragma once
// Item ids of the cloud services go into URL paths and query texts
// unescaped: an id that could change what a URL addresses (or what a search
// query says) is refused before any request is made.
#include <string>

// True for a non-empty id free of "/", "?", "#", "%", quotes, backslashes,
// blanks and control bytes (below 0x20 and 0x7F). Pure.
bool IsSafeItemId(const std::string &id);

// The id an operation addresses: `id`, or `root` for a null id (a null root:
// the operation needs an id), when `safe` accepts it; else "" and the refusal
// is logged with op. Pure but for the log.
std::string CheckedItemId(const char *op, const char *id, const char *root = nullptr,
                          bool (*safe)(const std::string &) = IsSafeItemId);
