#pragma once
// What the cloud plug-ins' fuzz targets share: the bytes as a service's JSON
// answer, read the way the plug-in reads a listing page (each element of the
// page's item array through the plug-in's record reader) and an answer about
// one item (the whole document through the same reader). A reader may throw
// on a malformed item (the plug-in's exported call turns that into its
// result code); what it fills without throwing must be a sound record.
#include <cstdint>
#include <cstdlib>

#include "common/json_object.h"
#include "contract/fs_records.h"

namespace fuzz {

// A record a reader handed out: a folder has no size. (Names and file sizes
// are the service's: the engine's listing skips a name that cannot be one
// folder's and a file of a negative size.)
inline void CheckRecord(const _FS_FILE_V2 &record) {
  if ((record.attr & FS_ATTR_FOLDER) && record.size != 0) std::abort();
}

// Runs `fill` (JsonObject item, _FS_FILE_V2 *record) over the element array at
// `arrayPath` ("" for a document that is the array) and over the document.
template <class Fill>
void ReadPageAndItem(const uint8_t *data, size_t size, const char *arrayPath, Fill fill) {
  if (size > 1 << 20) return;
  try {
    JsonObject page(reinterpret_cast<const char *>(data), static_cast<int>(size));
    try {
      JsonObject items = *arrayPath ? page.Get(arrayPath) : page.View();
      if (items.IsArray()) {
        for (unsigned i = 0; i < items.Size(); ++i) {
          _FS_FILE_V2 record;
          try {
            fill(items[static_cast<int>(i)], &record);
          } catch (...) {
            continue;  // a malformed item: the listing fails or skips it
          }
          CheckRecord(record);
        }
      }
    } catch (...) {
    }
    _FS_FILE_V2 record;
    fill(page.View(), &record);
    CheckRecord(record);
  } catch (...) {
  }
}

}  // namespace fuzz
