#pragma once
// Both transfers move a file in chunks of 512 KiB through one buffer.
#include <cstdint>

constexpr uint32_t kChunkSize = 524288;
