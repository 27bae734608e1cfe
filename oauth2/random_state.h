#pragma once
// The random "state" of a sign-in, which its redirect must bring back.
#include <string>

// 32 hexadecimal digits from the system's random source. Throws AERROR FAILED
// when no randomness can be had.
std::string RandomState();
