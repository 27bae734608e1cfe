#pragma once
// The parts of a profile record that a run reads and writes.
#include <string>

#include "common/json_object.h"

struct _SYNCOBJ;
class ProtocolItem;

const JsonObject &ProfileSettings(const _SYNCOBJ &profile);
JsonObject &MutableProfileSettings(_SYNCOBJ &profile);
std::string ProfileGuid(const _SYNCOBJ &profile);
std::string ProfileId(const _SYNCOBJ &profile);
ProtocolItem *SideOf(const _SYNCOBJ &profile, bool isSource);
// The whole protocol id text of a side's plug-in; "" without one.
std::string ProtocolIds(const ProtocolItem *side);
