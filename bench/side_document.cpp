#include "bench/side_document.h"

#include <fstream>
#include <sstream>

#include "common/json_object.h"
#include "core/plugins/protocol.h"
#include "core/plugins/protocol_registry.h"

Protocol *FindPlugin(const ProtocolRegistry &registry, const std::string &id) {
  for (const auto &[ids, record] : registry.All()) {
    std::stringstream list(ids);
    std::string one;
    while (std::getline(list, one, ';'))
      if (one == id) return record;
  }
  return nullptr;
}

bool LoadSideDocument(const std::string &path, const std::string &pluginIds,
                      const std::string &pid, std::string *side, std::string *error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot read " + path;
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  try {
    JsonObject document(text.str().c_str());
    Json::Value &node = document.Node();
    if (!node.isObject() || !node["target"].isString()) {
      *error = path + ": a side document is an object with a \"target\" text";
      return false;
    }
    node["source"] = pluginIds;
    // The profile keeps the sign-in fields as text.
    if (node.isMember("auth") && !node["auth"].isString()) {
      JsonObject fields(&node["auth"]);
      std::string compact = fields.ToString();
      if (!compact.empty() && compact.back() == '\n') compact.pop_back();
      node["auth"] = compact;
    }
    if (!node.isMember("conf") || !node["conf"].isObject()) node["conf"] = Json::objectValue;
    node["conf"]["pid"] = pid;
    *side = document.ToString();
    return true;
  } catch (...) {
    *error = path + " is not JSON";
    return false;
  }
}
