/*
 * Sets the headers of a ranged download: an inclusive byte Range, which a whole-file read skips,
 * plus identity encoding.
 */
#include "plugins/frame/byte_range.h"

#include <string>

#include "common/http/curl_impl.h"

void SetRangeHeader(CURLImpl &request, uint64_t offset, uint64_t length, bool wholeFile) {
  if (wholeFile) return;
  // The end is inclusive: offset 100 and length 50 ask for bytes=100-149.
  request.SetHeader("Range", "bytes=" + std::to_string(offset) + "-" + std::to_string(offset + length - 1));
}

void SetByteRange(CURLImpl &request, uint64_t offset, uint64_t length, bool wholeFile) {
  SetRangeHeader(request, offset, length, wholeFile);
  request.SetHeader("Accept-Encoding", "identity");
}
