#pragma once
// Small readers and writers of the JSON documents the set-up dialogs handle.
#include <string>

#include "common/json_object.h"
#include "core/sync/sync_profile.h"  // ProfileText

// The document as compact JSON text without the writer's closing line feed.
std::string CompactText(const JsonObject &document);
// A boolean member at `path`; false when absent or not a boolean.
bool ProfileBool(const JsonObject &settings, const char *path);
// An integer member at `path`; `fallback` when absent or not an integer.
int ProfileInt(const JsonObject &settings, const char *path, int fallback);
