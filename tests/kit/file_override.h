#pragma once
// Root reads and lists whatever the mode bits say (CAP_DAC_OVERRIDE and
// CAP_DAC_READ_SEARCH). While an object lives, the calling thread, and every
// thread it starts meanwhile, goes without both, as a program run by an
// ordinary user does: a folder of mode 000 then cannot be listed. The
// capabilities stay permitted, so the thread takes them back at the end
// (threads started meanwhile keep going without them).
//
//   FileOverrideDropped dropped;
//   if (!dropped.Effective()) GTEST_SKIP() << dropped.Why();
#include <dirent.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

class FileOverrideDropped {
 public:
  FileOverrideDropped() {
    header_.version = _LINUX_CAPABILITY_VERSION_3;
    header_.pid = 0;
    if (syscall(SYS_capget, &header_, saved_) != 0) {
      why_ = std::string("capget: ") + strerror(errno);
      return;
    }
    __user_cap_data_struct lowered[2];
    memcpy(lowered, saved_, sizeof lowered);
    lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    if (syscall(SYS_capset, &header_, lowered) != 0) {
      why_ = std::string("capset: ") + strerror(errno);
      return;
    }
    lowered_ = true;
  }
  ~FileOverrideDropped() {
    if (lowered_) syscall(SYS_capset, &header_, saved_);
  }
  FileOverrideDropped(const FileOverrideDropped &) = delete;
  FileOverrideDropped &operator=(const FileOverrideDropped &) = delete;

  // True when a folder of mode 000 now cannot be listed by this thread:
  // `probe` is such a folder (made by the caller).
  bool Effective(const std::string &probe) {
    if (!lowered_) return false;
    if (DIR *dir = opendir(probe.c_str())) {
      closedir(dir);
      why_ = "a folder of mode 000 can still be listed (a capability that cannot be dropped)";
      return false;
    }
    return true;
  }
  const std::string &Why() const { return why_; }

 private:
  __user_cap_header_struct header_{};
  __user_cap_data_struct saved_[2]{};
  bool lowered_ = false;
  std::string why_;
};
