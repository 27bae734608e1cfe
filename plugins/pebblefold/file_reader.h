#pragma once
// Reading a local file into the host's copy pipe.
#include <cstdint>
#include <memory>
#include <string>

#include "core/contract/host_services.h"

// Hands `length` bytes of the file `id` from `offset` on to sink->OnData in
// chunks of 512 KiB with their file offsets, calling the handle's progress
// after each (total = length). 0 when all arrived (length 0: nothing is read
// and the sink is not called); 17 when the file cannot be opened; 22 when the
// offset is out of range; 8 when a read fails or the file ends early; 11 when
// the handle is cancelled before a chunk. Download threads, concurrently.
int ReadLocalFile(const std::string &id, uint64_t offset, uint64_t length,
                  const std::shared_ptr<_FS_HANDLE> &handle, IFetchCallback *sink);
