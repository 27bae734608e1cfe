/*
 * Builds filled-in field lists as JSON: each field wraps its entry under "value", and FilledGroup
 * places the fields in one named group inside a one-element list and renders that list as text.
 */
#include "tests/kit/filled_fields.h"

JsonObject FilledField(const char *key, const JsonObject &value) {
  JsonObject body;
  body.Set("value", value);
  JsonObject field;
  field.Set(key, body);
  return field;
}

JsonObject TextValue(const std::string &text) {
  JsonObject v("\"\"");
  v = text;
  return v;
}

JsonObject BoolValue(bool value) { return JsonObject(value ? "true" : "false"); }

std::string FilledGroup(const char *group, const std::vector<JsonObject> &fields) {
  JsonObject data("[]");
  for (const auto &f : fields) data.Append(f);
  JsonObject entry;
  entry.Set("name", group);
  entry.Set("data", data);
  JsonObject list("[]");
  list.Append(entry);
  return list.ToString();
}
