// Fennick's record reader over arbitrary JSON: a children page ("items") and
// one item, native documents (shortcut files) included.
#include "fuzz/cloud_records.h"
#include "plugins/fennick/fennick.h"

namespace {

// One object for every input: the reader only looks up its type tables.
FennickDrive &Drive() {
  static FennickDrive *drive = new FennickDrive(nullptr);
  return *drive;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::ReadPageAndItem(data, size, "/items", [](const JsonObject &item, _FS_FILE_V2 *record) {
    Drive().FillData(item, record);
    if (record->attr & FS_ATTR_FOLDER && record->data) std::abort();
  });
  return 0;
}
