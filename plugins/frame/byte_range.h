#pragma once
// The headers of a ranged download (offset, length > 0). SetRangeHeader sets
// "Range" for the bytes [offset, offset + length - 1] alone. SetByteRange
// adds "Accept-Encoding: identity": on a handle that accepts compressed
// answers, a range of a compressed answer would be a range of the compressed
// bytes, not of the file, so a ranged request asks for no compression (the
// handle's own Accept-Encoding is replaced for this request only; Reset
// clears both headers). A handle that asks for no encoding at all needs only
// the Range.
#include <cstdint>

class CURLImpl;

void SetRangeHeader(CURLImpl &request, uint64_t offset, uint64_t length);
void SetByteRange(CURLImpl &request, uint64_t offset, uint64_t length);
