/*
 * Keeps shared transfer handles alive under one mutex: Bind appends, Unbind erases every
 * pointer-equal entry (a handle bound twice goes at once), BoundCount reads the size.
 */
#include "core/sync/bind_handle_impl.h"

#include <algorithm>

BindHandleImpl::~BindHandleImpl() = default;

void BindHandleImpl::Bind(std::shared_ptr<_FS_HANDLE> handle) {
  std::lock_guard<std::mutex> lock(lock_);
  handles_.push_back(std::move(handle));
}

void BindHandleImpl::Unbind(std::shared_ptr<_FS_HANDLE> handle) {
  std::lock_guard<std::mutex> lock(lock_);
  handles_.erase(std::remove(handles_.begin(), handles_.end(), handle), handles_.end());
}

size_t BindHandleImpl::BoundCount() const {
  std::lock_guard<std::mutex> lock(lock_);
  return handles_.size();
}
