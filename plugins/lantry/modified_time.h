#pragma once
// The "modified" texts of lantry metadata, "Sat, 21 Aug 2010 22:31:20 +0000",
// as the interface's UTC time text.
#include <string>

// The text in UTC as "yyyy-mm-ddThh:mm:ss.000Z", the zone offset applied
// ("22:31:20 +0200" is 20:31:20Z): true. False (*iso untouched) when the
// text does not match "%a, %d %b %Y %H:%M:%S %z" with a numeric offset or
// a UTC name ("GMT", "UT", "UTC", "Z").
bool LantryModifiedToIso(const std::string &text, std::string *iso);

// The current UTC time in whole seconds, ".000Z".
std::string LantryNow();
