// The Swift listing reader of the vessora plug-in over arbitrary JSON: a
// listing page (an array of objects) read item by item as the listing does
// (an item without a text "name" is skipped). Ids keep the container, and a
// named record's id ends in "/" exactly for folders.
#include <json/value.h>

#include "fuzz/cloud_records.h"
#include "plugins/vessora/swift.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::ReadPageAndItem(data, size, "", [](const JsonObject &item, _FS_FILE_V2 *record) {
    const Json::Value &node = item.Node();
    if (!node.isObject() || !node["name"].isString()) throw 0;
    std::string name = node["name"].asString();
    while (!name.empty() && name[0] == '/') name.erase(0, 1);
    Swift::FillData(record, node, "default", name);
    if (record->id.compare(0, 8, "default/") != 0 && record->id != "default") std::abort();
    // A record with a name (one the engine keeps) is a folder exactly when
    // its id ends in "/".
    const bool folder = (record->attr & FS_ATTR_FOLDER) != 0;
    if (!record->filename.empty() && folder != (record->id.back() == '/')) std::abort();
  });
  return 0;
}
