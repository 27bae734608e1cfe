#pragma once
// The queue behind InitAsyncQ: a fixed pool of std::threads over one FIFO.
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/asyncq/iasync.h"

class AsyncQueue final : public IAsyncQ {
 public:
  // Starts `threads` threads; throws std::system_error when one cannot be made
  // (those already started are stopped and joined first).
  explicit AsyncQueue(int threads);
  int Queue(IAsyncObj *job, int parameter) override;
  void Release() override;

 private:
  // Shared with the threads, so a thread let go by Release from one of its own
  // jobs can still finish its loop after the queue object is gone.
  struct State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::pair<IAsyncObj *, int>> jobs;
    bool stopping = false;
  };
  ~AsyncQueue() = default;
  static void Run(std::shared_ptr<State> state);
  void StopAndJoin();

  std::shared_ptr<State> state_;
  std::vector<std::thread> threads_;
};
