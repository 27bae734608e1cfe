#pragma once
// Field lists of the cloud plug-ins (GetOptFields) and the reading of the
// "option_fields" text the host hands back through SetOpt.
//
//   [OptionGroup("Options", "expanded", "false", {AddOptionField("enable_move", "boolean",
//                                                  "Enable delete/rename/move folder")}),
//    ProxyOptionGroup()]
#include <functional>
#include <string>
#include <vector>

#include "common/json_object.h"

// {key: {"value": type, "label": label, "read_only": false, "optional": false}};
// no "default" member.
JsonObject AddOptionField(const std::string &key, const std::string &type, const std::string &label);

// {"name", "default_visible" ("expanded"/"collapsed"), "optional" ("true"/"false"
// as text), "data": the fields in order}.
JsonObject OptionGroup(const std::string &name, const std::string &defaultVisible,
                       const std::string &optional, const std::vector<JsonObject> &fields);

// The "Proxy" group: collapsed, optional "true", with proxy_type ("string:None/
// SOCKS4/SOCKS5/HTTP with TUNNEL/HTTP without TUNNEL", "Type"), proxy_host
// ("Host"), proxy_port ("Port"), proxy_user ("User") as "string" and
// proxy_password ("password", "Password").
JsonObject ProxyOptionGroup();

// The groups as one JSON array text, as the JSON writer gives it (compact,
// members in name order, a line feed at the end).
std::string OptionGroupsText(const std::vector<JsonObject> &groups);

// Walks an "option_fields" text: for each group of the array, each element
// of its "data" array, each member of that element, calls
// visit(field key, the field object). Throws JSON_PARSE_FAILED for a text
// that is not JSON or not an array; groups without a "data" array and
// elements that are not objects are skipped.
void ForEachOptionField(const std::string &text,
                        const std::function<void(const std::string &key, const Json::Value &field)> &visit);

// The field's "value" as text ("" when absent; a boolean as "true"/"false").
std::string FieldText(const Json::Value &field);

// The field's "value" as a boolean: JSON true/false, the texts "true"/"false"
// in any case, or a number (non-zero is true). Throws FAILED for anything else.
bool FieldBool(const Json::Value &field);
