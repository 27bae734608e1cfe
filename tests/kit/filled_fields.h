#pragma once
// Field lists as the host hands them back to a plug-in: the credential text
// of Connect and the "option_fields" text of SetOpt, each field's "value"
// holding the user's entry.
#include <string>
#include <vector>

#include "common/json_object.h"

// {key: {"value": value}}
JsonObject FilledField(const char *key, const JsonObject &value);
// A JSON text value and a JSON boolean value.
JsonObject TextValue(const std::string &text);
JsonObject BoolValue(bool value);
// [{"name": group, "data": [fields...]}] as compact text.
std::string FilledGroup(const char *group, const std::vector<JsonObject> &fields);
