/*
 * Runs one job at a time on one long-lived thread, handing each job over through busy_, which
 * mutex_ guards and changed_ signals. Start and Join wait for busy_ to clear; the destructor also
 * waits, then sets quit_ and joins the thread.
 */
#include "core/engine/download_thread.h"

#include <utility>

DownloadThread::DownloadThread() : thread_([this] { Loop(); }) {}

DownloadThread::~DownloadThread() {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !busy_; });
    quit_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void DownloadThread::Start(std::function<void()> job) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !busy_; });
    job_ = std::move(job);
    busy_ = true;
  }
  changed_.notify_all();
}

void DownloadThread::Join() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return !busy_; });
}

void DownloadThread::Loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    changed_.wait(lock, [this] { return busy_ || quit_; });
    if (busy_) {
      // The job is moved out under the lock, then run unlocked, so Start and Join can wait
      // meanwhile.
      std::function<void()> job = std::move(job_);
      job_ = nullptr;
      lock.unlock();
      try {
        job();
      } catch (...) {
      }
      job = nullptr;  // what the job holds goes before Join returns
      lock.lock();
      busy_ = false;
      changed_.notify_all();
    } else if (quit_) {
      return;
    }
  }
}
