#pragma once
// A translation catalogue (.qm) that Qt loads and counts as not empty; it
// translates nothing. For tests of catalogue loading and language switching.
#include <string>

// Writes it to the path; false when the file cannot be written.
bool WriteTestCatalogue(const std::string &path);
