#pragma once
// Points the XDG folders of this process (settings, data, runtime, cache) at
// a temporary folder, for the life of the object. Qt reads the settings
// folder once: make the sandbox before anything uses QSettings. Child
// processes started afterwards inherit the same folders.
#include <string>

#include "tests/kit/temp_dir.h"

class XdgSandbox {
 public:
  XdgSandbox();
  ~XdgSandbox();
  XdgSandbox(const XdgSandbox &) = delete;
  XdgSandbox &operator=(const XdgSandbox &) = delete;

  std::string Config() const { return dir_ / "config"; }
  std::string Data() const { return dir_ / "data"; }
  std::string Runtime() const { return dir_ / "runtime"; }  // mode 0700, as the system makes it
  std::string Cache() const { return dir_ / "cache"; }
  const TempDir &Dir() const { return dir_; }

 private:
  TempDir dir_;
};
