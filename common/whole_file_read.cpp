/*
 * Whole-file reads: offset 0 and a sink that casts to IWholeFileSink.
 */
#include "common/whole_file_read.h"

IWholeFileSink *WholeFileSinkOf(IFetchCallback *sink, uint64_t offset) {
  return offset == 0 ? dynamic_cast<IWholeFileSink *>(sink) : nullptr;
}
