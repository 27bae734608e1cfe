#pragma once
// Both transfers move a file in chunks of 512 KiB through one buffer.
#include <cstdint>

constexpr uint32_t kChunkSize = 524288;

// A pipe that copies file to file (ILocalFilePipe) is handed ranges this
// large: the kernel copies them without a buffer of ours, and the source
// reports its progress after each.
constexpr uint64_t kFileRangeSize = 8u * 1024u * 1024u;
