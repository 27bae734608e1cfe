#pragma once
// The href of a multistatus response -> the item's id and name, relative to
// the storage's base path. Pure; safe from any thread.
#include <string>

struct _FS_FILE_V2;

// Decodes "%XX" escapes; false when a "%" is not followed by two hexadecimal
// digits.
bool PercentDecode(const std::string &text, std::string *out);

// Fills record->id (the decoded path below basePath, beginning with "/"; ""
// for the base folder itself, one trailing "/" removed) and record->filename
// (its last segment). A full URL ("http://host/...", "https://...") counts
// from its path. False, with the reason in *why, for an href that names
// nothing below the base path, holds a malformed escape, or has a segment
// that decodes to "." or ".." or holds "/" or NUL, or an empty segment inside
// the path ("/a//b", "/a//"): such a response is skipped.
bool DecodeHref(const std::string &href, const std::string &basePath, _FS_FILE_V2 *record,
                std::string *why);
