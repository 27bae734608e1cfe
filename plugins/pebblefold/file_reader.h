#pragma once
// Reading a local file into the host's copy pipe.
#include <cstdint>
#include <memory>
#include <string>

#include "contract/host_services.h"

// Hands `length` bytes of the file `id` from `offset` on to sink->OnData in
// chunks of 512 KiB with their file offsets, calling the handle's progress
// after each (total = length). 0 when all arrived (length 0: nothing is read
// and the sink is not called); 22 when the file cannot be opened for lack of
// rights, or the offset is out of range; 17 when it cannot be opened otherwise
// or is not a regular file (it is opened without blocking, so a FIFO put in
// its place is refused, never waited on); 8 when a read fails, the file ends
// early, or its size or modification time after the last block differ from
// those at the start (it was rewritten while being read); 11 when the handle
// is cancelled before a chunk. A read of the whole file (a sink that is an
// IWholeFileSink, offset 0) of a file whose size is not `length`, when
// opened or once read, tells its size to the sink and answers 8. On failure
// *why (when given) tells the reason. Download threads, concurrently.
int ReadLocalFile(const std::string &id, uint64_t offset, uint64_t length,
                  const std::shared_ptr<_FS_HANDLE> &handle, IFetchCallback *sink,
                  std::string *why = nullptr);
