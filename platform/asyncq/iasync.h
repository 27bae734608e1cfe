#pragma once
// The async queue: jobs (IAsyncObj) handed to a queue object (IAsyncQ) run on
// the queue's own threads. The slot orders are a binary contract shared with
// the plug-ins, whose account jobs are IAsyncObj too.

// One job. The queue never owns it: whoever queues it keeps it alive until
// Process has returned (or the queue was released).
class IAsyncObj {
 public:
  // The job's work, with the parameter it was queued with. A queue thread, or
  // whoever calls it directly.
  virtual void Process(int parameter) = 0;
  // Unused by the queue; jobs implement it as doing nothing.
  virtual void Notify(int parameter) = 0;
  virtual ~IAsyncObj() = default;
};

class IAsyncQ {
 public:
  // Hands the job to the next free thread, first in first out. 0 when queued,
  // 1001 (ASYNCQ_NULLOBJECT) for a null job, 1000 (ASYNCQ_STOPPED) once
  // Release has begun, 1 when it cannot be queued. Any thread.
  virtual int Queue(IAsyncObj *job, int parameter) = 0;
  // Stops taking jobs, drops the jobs not yet started, waits for the running
  // ones to return and deletes the queue. Any thread, also one of the queue's
  // own jobs (that thread is then let go instead of waited for).
  virtual void Release() = 0;

 protected:
  ~IAsyncQ() = default;
};

#define QF_ASYNCQ_EXPORT extern "C" __attribute__((visibility("default")))

// A queue with `threads` threads (1 to 64) into *queue. False, with *queue
// null, for a bad count, a null out pointer or a thread that cannot be made.
QF_ASYNCQ_EXPORT bool InitAsyncQ(int threads, IAsyncQ **queue);
