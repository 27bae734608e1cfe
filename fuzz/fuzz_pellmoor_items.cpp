// Pellmoor's record reader over arbitrary JSON: a children page ("data") and
// one node. A node the reader refuses (false) leaves the record untouched.
#include "fuzz/cloud_records.h"
#include "plugins/pellmoor/pellmoor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::ReadPageAndItem(data, size, "/data", [](const JsonObject &node, _FS_FILE_V2 *record) {
    if (!FillData(node, record) && !record->id.empty()) std::abort();
  });
  return 0;
}
