// The async-queue library's one export.
#include "platform/asyncq/async_queue.h"

QF_ASYNCQ_EXPORT bool InitAsyncQ(int threads, IAsyncQ **queue) {
  if (!queue) return false;
  *queue = nullptr;
  // Counts outside 1 to 64 fail before anything is made, leaving *queue null.
  if (threads < 1 || threads > 64) return false;
  try {
    *queue = new AsyncQueue(threads);
    return true;
  } catch (...) {
    return false;
  }
}
