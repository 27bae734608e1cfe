/*
 * Makes the four XDG folders inside the sandbox's TempDir and exports them, then unsets the
 * variables on destruction.
 */
#include "tests/kit/xdg_sandbox.h"

#include <sys/stat.h>

#include <cstdlib>

namespace {
const char *const kVariables[] = {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR",
                                  "XDG_CACHE_HOME"};
}

XdgSandbox::XdgSandbox() {
  // Kept in the same order as kVariables, since index i pairs each folder with its variable.
  const std::string folders[] = {Config(), Data(), Runtime(), Cache()};
  for (int i = 0; i < 4; ++i) {
    mkdir(folders[i].c_str(), 0700);
    setenv(kVariables[i], folders[i].c_str(), 1);
  }
}

XdgSandbox::~XdgSandbox() {
  // Each variable is unset, not restored to any value it had before.
  for (const char *variable : kVariables) unsetenv(variable);
}
