#pragma once
// Which reads are of the whole file: the host hands its pipe (an
// IWholeFileSink) and reads from offset 0. Such a read asks the storage for
// the whole item, whatever length a listing gave it (0 included: a file
// listed empty may hold bytes by now), and tells another length it finds.
#include <cstdint>

#include "contract/host_services.h"

// The whole-file sink a Read with `sink` from `offset` fills, or null when
// the read is of a range.
IWholeFileSink *WholeFileSinkOf(IFetchCallback *sink, uint64_t offset);

// Whether a Read with this sink and offset is of the whole file.
inline bool WholeFileRead(IFetchCallback *sink, uint64_t offset) {
  return WholeFileSinkOf(sink, offset) != nullptr;
}

// Whether a Read may answer 0 at once, asking nothing: it is of no bytes and
// not of the whole file.
inline bool NothingToRead(IFetchCallback *sink, uint64_t offset, uint64_t length) {
  return length == 0 && !WholeFileRead(sink, offset);
}
