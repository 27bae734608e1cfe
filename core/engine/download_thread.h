#pragma once
// DownloadThread: the helper thread a transfer worker keeps for the download
// side of its copies (the source's Read feeding the pipe while the worker
// uploads from it), instead of starting and ending a thread for every file.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class DownloadThread {
 public:
  DownloadThread();
  // Waits for a job still running, then ends the thread.
  ~DownloadThread();
  DownloadThread(const DownloadThread &) = delete;
  DownloadThread &operator=(const DownloadThread &) = delete;

  // Owner's thread: runs `job` on the helper thread. The job before must have
  // been joined; an exception out of a job is swallowed.
  void Start(std::function<void()> job);
  // Owner's thread: waits until the started job returned; at once when none.
  void Join();

 private:
  void Loop();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::function<void()> job_;
  bool busy_ = false;
  bool quit_ = false;
  std::thread thread_;  // last: starts once the fields above exist
};
