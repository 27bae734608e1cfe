#pragma once
// The headers of a ranged download (offset, length > 0): "Range" for the
// bytes [offset, offset + length - 1] and "Accept-Encoding: identity". A
// range of a compressed answer would be a range of the compressed bytes, not
// of the file, so a ranged request never asks for a compressed one (the
// handle's own Accept-Encoding is replaced for this request only; Reset
// clears both headers).
#include <cstdint>

class CURLImpl;

void SetByteRange(CURLImpl &request, uint64_t offset, uint64_t length);
