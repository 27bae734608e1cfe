// Skerrow's record reader over arbitrary JSON: a children page ("value") and
// one item, shared items ("remoteItem") included.
#include "fuzz/cloud_records.h"
#include "plugins/skerrow/skerrow_biz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::ReadPageAndItem(data, size, "/value", FillData);
  return 0;
}
