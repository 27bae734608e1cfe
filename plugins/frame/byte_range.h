#pragma once
// The headers of a download (offset, length > 0). SetRangeHeader sets
// "Range" for the bytes [offset, offset + length - 1] alone. SetByteRange
// adds "Accept-Encoding: identity": on a handle that accepts compressed
// answers, a range of a compressed answer would be a range of the compressed
// bytes, not of the file, and the length of a compressed answer is not the
// file's, so a download asks for no compression (the handle's own
// Accept-Encoding is replaced for this request only; Reset clears both
// headers). A handle that asks for no encoding at all needs only the Range.
// A whole-file read (WholeFileRead, transfer_callbacks.h) sends no Range: the
// server sends the file as long as it is, not as long as it was listed.
#include <cstdint>

class CURLImpl;

void SetRangeHeader(CURLImpl &request, uint64_t offset, uint64_t length, bool wholeFile);
void SetByteRange(CURLImpl &request, uint64_t offset, uint64_t length, bool wholeFile);
