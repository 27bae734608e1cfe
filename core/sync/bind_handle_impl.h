#pragma once
// The job side of live copies: every FSFileFetch binds its two transfer
// handles here for its lifetime, so they stay alive while the job runs.
#include <deque>
#include <memory>
#include <mutex>

#include "contract/fs_records.h"

class BindHandleImpl {
 public:
  BindHandleImpl() = default;
  virtual ~BindHandleImpl();
  BindHandleImpl(const BindHandleImpl &) = delete;
  BindHandleImpl &operator=(const BindHandleImpl &) = delete;

  // Appends the handle. Any worker or download thread.
  virtual void Bind(std::shared_ptr<_FS_HANDLE> handle);
  // Removes every entry that is this handle; the others keep their order. Any thread.
  virtual void Unbind(std::shared_ptr<_FS_HANDLE> handle);
  // Number of bound entries. Any thread.
  size_t BoundCount() const;

 private:
  mutable std::mutex lock_;
  std::deque<std::shared_ptr<_FS_HANDLE>> handles_;
};
