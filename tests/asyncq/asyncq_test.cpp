// The async queue: jobs on several threads at once, in order on one thread,
// and a Release that waits for running jobs and never deadlocks.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "common/aerror.h"
#include "common/semaphore.h"
#include "platform/asyncq/iasync.h"

namespace {

// Adapts a lambda to IAsyncObj: Process hands the parameter given to Queue to the body, and Notify
// does nothing, so each test's behaviour lives in its lambda.
class Job : public IAsyncObj {
 public:
  explicit Job(std::function<void(int)> body) : body_(std::move(body)) {}
  void Process(int parameter) override { body_(parameter); }
  void Notify(int) override {}

 private:
  std::function<void(int)> body_;
};

// Uses EXPECT_TRUE because gtest's ASSERT macros only compile in functions returning void; on
// failure it returns whatever InitAsyncQ left in the pointer.
IAsyncQ *MakeQueue(int threads) {
  IAsyncQ *queue = nullptr;
  EXPECT_TRUE(InitAsyncQ(threads, &queue));
  return queue;
}

TEST(AsyncQueue, RejectsBadArguments) {
  // Preset to a non-null value so the next check shows that a failing InitAsyncQ writes null into
  // the out pointer.
  IAsyncQ *queue = reinterpret_cast<IAsyncQ *>(0x1);
  EXPECT_FALSE(InitAsyncQ(0, &queue));
  EXPECT_EQ(queue, nullptr);
  EXPECT_FALSE(InitAsyncQ(65, &queue));
  EXPECT_FALSE(InitAsyncQ(4, nullptr));
  queue = MakeQueue(1);
  EXPECT_EQ(queue->Queue(nullptr, 0), ASYNCQ_NULLOBJECT);
  queue->Release();
}

TEST(AsyncQueue, FourJobsRunAtOnceOnFourThreads) {
  IAsyncQ *queue = MakeQueue(4);
  std::mutex mutex;
  std::condition_variable all;
  int running = 0;
  std::set<std::thread::id> ids;
  Semaphore done;
  Job job([&](int) {
    std::unique_lock<std::mutex> lock(mutex);
    ids.insert(std::this_thread::get_id());
    ++running;
    all.notify_all();
    // Each job waits until all four run at the same time: with fewer threads this never ends.
    all.wait(lock, [&] { return running == 4; });
    lock.unlock();
    done.Post();
  });
  for (int i = 0; i < 4; ++i) ASSERT_EQ(queue->Queue(&job, i), 0);
  for (int i = 0; i < 4; ++i) done.Wait();
  EXPECT_EQ(ids.size(), 4u);
  // Jobs run on the queue's worker threads, never on the thread that queued them.
  EXPECT_EQ(ids.count(std::this_thread::get_id()), 0u);
  queue->Release();
}

TEST(AsyncQueue, OneThreadRunsJobsInOrderWithTheirParametersAndSurvivesAThrow) {
  IAsyncQ *queue = MakeQueue(1);
  std::vector<int> seen;
  Semaphore done;
  Job thrower([&](int p) {
    seen.push_back(p);
    throw std::runtime_error("job failed");
  });
  Job job([&](int p) {
    seen.push_back(p);
    done.Post();
  });
  // The two waits match the two Posts from the jobs with parameters 1 and 3. The throwing job
  // posts nothing, and job 3 only runs if the single worker survives the throw and keeps first-in,
  // first-out order.
  queue->Queue(&job, 1);
  queue->Queue(&thrower, 2);
  queue->Queue(&job, 3);
  done.Wait();
  done.Wait();
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
  queue->Release();
}

TEST(AsyncQueue, ReleaseWaitsForTheRunningJob) {
  IAsyncQ *queue = MakeQueue(2);
  Semaphore started, finish;
  std::atomic<bool> finished{false};
  Job job([&](int) {
    started.Post();
    finish.Wait();
    finished = true;
  });
  queue->Queue(&job, 0);
  started.Wait();
  std::atomic<bool> finishedWhenReleased{false};
  // Release starts while the job is blocked on finish. Reading finished after Release returns
  // shows that Release waited for the running job instead of returning early.
  std::thread releaser([&] {
    queue->Release();
    finishedWhenReleased = finished.load();
  });
  finish.Post();
  releaser.join();
  EXPECT_TRUE(finishedWhenReleased);
}

TEST(AsyncQueue, ReleaseFromOneOfItsOwnJobsReturns) {
  IAsyncQ *queue = MakeQueue(2);
  Semaphore released;
  Job job([&](int) {
    // Release runs on one of the queue's own worker threads, so it must not join that thread.
    queue->Release();
    released.Post();
  });
  queue->Queue(&job, 0);
  released.Wait();  // a self-join would never get here
  SUCCEED();
}

}  // namespace
