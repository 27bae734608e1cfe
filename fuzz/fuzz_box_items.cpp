// Box's record reader over arbitrary JSON: a folder page ("entries") and an
// item answer.
#include "fuzz/cloud_records.h"
#include "plugins/box/box.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::ReadPageAndItem(data, size, "/entries", BoxFillData);
  return 0;
}
