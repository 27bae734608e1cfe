/*
 * Implements the queue as a pool of threads that each run Run on a shared State. Queue appends
 * under the mutex and wakes one thread, and Run pops from the front and calls Process outside the
 * lock. StopAndJoin sets stopping, clears waiting jobs and wakes every thread before joining them.
 */
#include "platform/asyncq/async_queue.h"

#include "common/aerror.h"

AsyncQueue::AsyncQueue(int threads) : state_(std::make_shared<State>()) {
  try {
    threads_.reserve(static_cast<size_t>(threads));
    for (int i = 0; i < threads; ++i) threads_.emplace_back(&AsyncQueue::Run, state_);
  } catch (...) {
    // Threads already started would otherwise stay joinable, and destroying a joinable std::thread
    // terminates the program.
    StopAndJoin();
    throw;
  }
}

int AsyncQueue::Queue(IAsyncObj *job, int parameter) {
  if (!job) return ASYNCQ_NULLOBJECT;
  try {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->stopping) return ASYNCQ_STOPPED;
    state_->jobs.emplace_back(job, parameter);
  } catch (...) {
    return FAILED;  // no memory for the entry
  }
  state_->wake.notify_one();
  return SUCCESS;
}

void AsyncQueue::Release() {
  StopAndJoin();
  delete this;
}

void AsyncQueue::StopAndJoin() {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->stopping = true;
    state_->jobs.clear();
  }
  state_->wake.notify_all();
  const std::thread::id self = std::this_thread::get_id();
  for (std::thread &thread : threads_) {
    if (!thread.joinable()) continue;
    if (thread.get_id() == self)
      thread.detach();
    else
      thread.join();
  }
}

void AsyncQueue::Run(std::shared_ptr<State> state) {
  for (;;) {
    std::pair<IAsyncObj *, int> job;
    {
      std::unique_lock<std::mutex> lock(state->mutex);
      state->wake.wait(lock, [&] { return state->stopping || !state->jobs.empty(); });
      // Stopping is checked before the jobs, so once it is set no further job starts even if some
      // are still queued.
      if (state->stopping) return;
      job = state->jobs.front();
      state->jobs.pop_front();
    }
    try {
      job.first->Process(job.second);
    } catch (...) {
      // A job's failure is its own; the thread goes on with the next job.
    }
  }
}
