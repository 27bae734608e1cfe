// libftp.so against pure-ftpd, as Debian ships it and chrooted with dot
// files shown: the shared conformance suite through the real .so file.
#include <gtest/gtest.h>

#include "tests/kit/conformance/plugin_conformance.h"
#include "tests/plugins_ftp/ftp_test_support.h"

namespace {

bool Register() {
  if (!RunningAsRoot()) return true;  // pure-ftpd is started as root only
  RegisterPluginConformance(
      "FtpPureFtpd", [] { return FtpConformanceOptions("FtpPureFtpd", SharedPureFtpd()); });
  RegisterPluginConformance("FtpChrootedPureFtpd", [] {
    return FtpConformanceOptions("FtpChrootedPureFtpd", SharedChrootedPureFtpd());
  });
  return true;
}

const bool kRegistered = Register();

}  // namespace
