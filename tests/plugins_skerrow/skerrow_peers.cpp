#include "tests/plugins_skerrow/skerrow_peers.h"

#include <cstdlib>

SkerrowPeers::SkerrowPeers() {
  drive.Apply();
  setenv("QF_SKERROW_WAIT_SCALE", "0", 1);
}

SkerrowPeers &Peers() {
  static SkerrowPeers *peers = new SkerrowPeers();  // lives until the program ends
  return *peers;
}

std::string SkerrowLibrary() { return QF_SKERROW_LIBRARY; }
std::string SkerrowBizLibrary() { return QF_SKERROWBIZ_LIBRARY; }
