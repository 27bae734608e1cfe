/*
 * Finds plug-ins in a registry by protocol id or by library name, lists them sorted, and turns a
 * side document file into the JSON of a profile side. FindPlugin prefers an exact id match over a
 * library-name match. LoadSideDocument replaces "source" with the plug-in's ids, stores "auth" as
 * text and puts the pid into "conf".
 */
#include "bench/side_document.h"

#include <QFileInfo>
#include <QLibrary>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

#include "common/json_object.h"
#include "core/plugins/protocol.h"
#include "core/plugins/protocol_registry.h"

namespace {

// "webdav" for .../libwebdav.so.
std::string LibraryName(const Protocol &record) {
  if (!record.GetLibrary()) return std::string();
  std::string name = QFileInfo(record.GetLibrary()->fileName()).completeBaseName().toStdString();
  // The prefix is stripped only at the start of the name: "libwebdav" gives "webdav".
  if (name.rfind("lib", 0) == 0) name.erase(0, 3);
  return name;
}

}  // namespace

Protocol *FindPlugin(const ProtocolRegistry &registry, const std::string &id) {
  Protocol *byLibrary = nullptr;
  for (const auto &[ids, record] : registry.All()) {
    std::stringstream list(ids);
    std::string one;
    while (std::getline(list, one, ';'))
      if (one == id) return record;
    // An id match returns at once; a library match is only remembered (the last one seen), so an
    // id match in a later record still wins.
    if (!id.empty() && LibraryName(*record) == id) byLibrary = record;
  }
  return byLibrary;
}

std::string PluginList(const ProtocolRegistry &registry) {
  std::vector<std::string> lines;
  for (const auto &[ids, record] : registry.All())
    lines.push_back(ids + "  (" + LibraryName(*record) + ")  " + record->GetName().toStdString());
  std::sort(lines.begin(), lines.end());
  std::string text;
  for (const std::string &line : lines) text += line + "\n";
  return text;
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
  // Any exception from parsing or from node access is reported as "not JSON".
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
      // A trailing newline from ToString is dropped, so the stored text holds the fields alone.
      if (!compact.empty() && compact.back() == '\n') compact.pop_back();
      node["auth"] = compact;
    }
    // A missing or non-object "conf" becomes an empty object, so the pid can always be set.
    if (!node.isMember("conf") || !node["conf"].isObject()) node["conf"] = Json::objectValue;
    node["conf"]["pid"] = pid;
    *side = document.ToString();
    return true;
  } catch (...) {
    *error = path + " is not JSON";
    return false;
  }
}
