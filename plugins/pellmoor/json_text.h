#pragma once
// Request bodies and log texts of this plug-in: compact JSON on one line.
#include <json/json.h>

#include <string>

std::string CompactJson(const Json::Value &value);
