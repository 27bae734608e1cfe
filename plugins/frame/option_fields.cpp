/*
 * Builds the JSON description of a plug-in's option form and reads text of the same shape back.
 * AddOptionField makes a one-member object keyed by the option's name, OptionGroup gathers such
 * objects in a group's "data" array, and OptionGroupsText writes the list of groups as a JSON
 * array. ForEachOptionField walks such text and passes each member name and field object to a
 * visitor, and FieldText and FieldBool read the "value" member of a field it visits.
 */
#include "plugins/frame/option_fields.h"

#include <strings.h>

#include "common/aerror.h"

JsonObject AddOptionField(const std::string &key, const std::string &type, const std::string &label) {
  JsonObject field;
  field.Set("value", type);
  field.Set("label", label);
  field.Set("read_only", false);
  field.Set("optional", false);
  JsonObject member;
  member.Set(key.c_str(), field);
  return member;
}

JsonObject OptionGroup(const std::string &name, const std::string &defaultVisible,
                       const std::string &optional, const std::vector<JsonObject> &fields) {
  JsonObject group;
  group.Set("name", name);
  group.Set("default_visible", defaultVisible);
  group.Set("optional", optional);
  // The node is made a jsoncpp array before anything is appended, so a group with no fields still
  // gets an array under "data".
  JsonObject data(static_cast<const char *>(nullptr));
  data.Node() = Json::Value(Json::arrayValue);
  for (const JsonObject &field : fields) data.Append(field);
  group.Set("data", data);
  return group;
}

JsonObject ProxyOptionGroup() {
  return OptionGroup(
      "Proxy", "collapsed", "true",
      {AddOptionField("proxy_type", "string:None/SOCKS4/SOCKS5/HTTP with TUNNEL/HTTP without TUNNEL",
                      "Type"),
       AddOptionField("proxy_host", "string", "Host"), AddOptionField("proxy_port", "string", "Port"),
       AddOptionField("proxy_user", "string", "User"),
       AddOptionField("proxy_password", "password", "Password")});
}

std::string OptionGroupsText(const std::vector<JsonObject> &groups) {
  JsonObject array(static_cast<const char *>(nullptr));
  array.Node() = Json::Value(Json::arrayValue);
  for (const JsonObject &group : groups) array.Append(group);
  return array.ToString();
}

void ForEachOptionField(const std::string &text,
                        const std::function<void(const std::string &, const Json::Value &)> &visit) {
  const JsonObject document(text.c_str());
  const Json::Value &root = document.Node();
  // Only a top level that is not an array throws here; groups without an array "data", and
  // elements that are not objects, are skipped rather than refused.
  if (!root.isArray()) throw JSON_PARSE_FAILED;
  for (const Json::Value &group : root) {
    if (!group.isObject()) continue;
    const Json::Value &data = group["data"];
    if (!data.isArray()) continue;
    for (const Json::Value &element : data) {
      if (!element.isObject()) continue;
      // Every member of an element is visited, not only the single one that AddOptionField
      // creates.
      for (const std::string &key : element.getMemberNames()) visit(key, element[key]);
    }
  }
}

std::string FieldText(const Json::Value &field) {
  if (!field.isObject()) return std::string();
  const Json::Value &value = field["value"];
  if (value.isNull()) return std::string();
  if (value.isBool()) return value.asBool() ? "true" : "false";
  // Numbers come back as jsoncpp's decimal text; arrays and objects give "".
  if (value.isString() || value.isNumeric()) return value.asString();
  return std::string();
}

bool FieldBool(const Json::Value &field) {
  const Json::Value &value = field.isObject() ? field["value"] : Json::Value::nullSingleton();
  if (value.isBool()) return value.asBool();
  // Any nonzero number counts as true (0 gives false, 2 gives true). A string must be "true" or
  // "false" in any letter case. Anything else, a missing value included, throws FAILED instead of
  // falling back to a default.
  if (value.isNumeric()) return value.asDouble() != 0;
  if (value.isString()) {
    const std::string text = value.asString();
    if (strcasecmp(text.c_str(), "true") == 0) return true;
    if (strcasecmp(text.c_str(), "false") == 0) return false;
  }
  throw FAILED;
}
