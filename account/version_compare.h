#pragma once
// Orders two dotted version texts such as "1.1.146" by their first three
// parts. Each part counts as its leading decimal digits (0 when it has none);
// a missing part counts as 0, so "1.2" equals "1.2.0".
#include <string>

// -1 when a is older than b, 0 when the three parts are equal, 1 when newer.
int CompareVersionTexts(const std::string &a, const std::string &b);
