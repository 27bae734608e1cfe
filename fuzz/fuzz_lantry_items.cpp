// Lantry's record reader over arbitrary JSON: a folder's metadata with its
// "contents" and one item's metadata.
#include "fuzz/cloud_records.h"
#include "plugins/lantry/lantry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::ReadPageAndItem(data, size, "/contents", LantryFillData);
  return 0;
}
