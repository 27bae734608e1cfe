/*
 * Builds JSON field lists: each descriptor is wrapped in an object under its key, each group
 * collects descriptors in the given order under "data", and HandOutFieldList serializes the groups
 * once and copies that text into the caller's buffer.
 */
#include "plugins/ftp/fields/field_descriptor.h"

#include <cstring>

#include "contract/protocol.h"

JsonObject AddFieldDescriptor(const char *key, const char *type, const char *label,
                              const char *defaultValue, bool readOnly, bool optional) {
  JsonObject body;
  body.Set("value", type ? type : "");
  body.Set("label", label ? label : "");
  // A null defaultValue leaves out the "default" member entirely, while a null type or label
  // becomes an empty string.
  if (defaultValue) body.Set("default", defaultValue);
  body.Set("read_only", readOnly);
  body.Set("optional", optional);
  JsonObject field;
  field.Set(key ? key : "", body);
  return field;
}

JsonObject MakeFieldGroup(const char *name, bool expanded, bool optional,
                          const std::vector<JsonObject> &descriptors) {
  JsonObject group;
  group.Set("name", name ? name : "");
  group.Set("default_visible", expanded ? "expanded" : "collapsed");
  // Parsed from "[]" so "data" is a JSON array even when descriptors is empty.
  JsonObject data("[]");
  for (const JsonObject &descriptor : descriptors) data.Append(descriptor);
  group.Set("data", data);
  group.Set("optional", optional ? "true" : "false");
  return group;
}

int HandOutFieldList(const JsonObject &groups, char *buf, unsigned *len) {
  const std::string text = groups.ToString();
  // The rest of a buffer that holds the list is cleared first.
  if (buf && len && static_cast<uint64_t>(*len) > text.size()) std::memset(buf, 0, *len);
  return CopyToCallerBuffer(text, buf, len);
}
