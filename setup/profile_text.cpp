/*
 * Reads typed values out of a settings document and turns a document into compact JSON text.
 * Absent paths, invalid documents and values of the wrong type give false or the caller's fallback
 * instead of failing.
 */
#include "setup/profile_text.h"

std::string CompactText(const JsonObject &document) {
  std::string text = document.ToString();
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

bool ProfileBool(const JsonObject &settings, const char *path) {
  const Json::Value *node = settings.IsValid() ? &settings.Node() : nullptr;
  if (!node || !settings.Has(path)) return false;
  const Json::Value &value = settings.Get(path).Node();
  return value.isBool() && value.asBool();
}

int ProfileInt(const JsonObject &settings, const char *path, int fallback) {
  if (!settings.IsValid() || !settings.Has(path)) return fallback;
  const Json::Value &value = settings.Get(path).Node();
  return value.isInt() ? value.asInt() : fallback;
}
