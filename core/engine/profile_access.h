#pragma once
// Reading the parts of a profile that a run needs.
#include <map>
#include <string>

#include "common/json_object.h"

struct _SYNCOBJ;
class ProtocolItem;

const JsonObject &ProfileSettings(const _SYNCOBJ &profile);
JsonObject &MutableProfileSettings(_SYNCOBJ &profile);
std::string ProfileGuid(const _SYNCOBJ &profile);
std::string ProfileId(const _SYNCOBJ &profile);
ProtocolItem *ProfileSide(const _SYNCOBJ &profile, bool isSource);

// The text at path; "" when it is missing or not a string, number or bool.
std::string ReadText(const JsonObject &settings, const char *path);
// Every member of the object at path as text (numbers and bools converted);
// empty when the path is missing or not an object.
std::map<std::string, std::string> ReadTextMembers(const JsonObject &settings, const char *path);
// 1 without "/strategy", 1 when "burst" is true, else "thread" (at least 1).
int WorkerCountOf(const JsonObject &settings);
// The whole protocol id text of a side's plug-in; "" without one.
std::string ProtocolIds(const ProtocolItem *side);
