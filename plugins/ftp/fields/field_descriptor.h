#pragma once
// Builders of the field lists that the file-server plug-ins (ftp, sftp,
// webdav) hand to the host: the sign-in form (GetAuthFields) and the options
// form (GetOptFields). A list is a JSON array of groups
//   {"name", "default_visible", "optional", "data": [{<key>: {descriptor}}, ...]}
// written compactly by JsonObject::ToString (members in name order).
//
// Stable interface: the webdav plug-in links this library (ftpfields).
#include <string>
#include <vector>

#include "common/json_object.h"

// One field descriptor {<key>: {"value": type, "label", "default", "read_only",
// "optional"}}. `type` is the field's type text ("string", "boolean",
// "password", "string;browse", "string:A/B/C"). "default" is written only when
// `defaultValue` is not null. Throws only when memory runs out.
JsonObject AddFieldDescriptor(const char *key, const char *type, const char *label,
                              const char *defaultValue, bool readOnly, bool optional);

// One group of fields: "name", "default_visible" ("expanded" or "collapsed"),
// "optional" as the JSON text "true" or "false" (a string, not a boolean) and
// "data", the descriptors in the order given.
JsonObject MakeFieldGroup(const char *name, bool expanded, bool optional,
                          const std::vector<JsonObject> &descriptors);

// Hands a field list (an array of groups) out by the caller-buffer rule of the
// field exports: when *len is at least the text's length + 1, the first *len
// bytes are cleared, the text and its NUL copied, *len = the text's length and
// 0 is answered; otherwise *len = length + 1 and 3 (INSUFFICIENT_BUFFER), the
// buffer untouched. 4 for a null buffer or length.
int HandOutFieldList(const JsonObject &groups, char *buf, unsigned *len);
