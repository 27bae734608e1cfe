#include "tests/plugins_fennick/fennick_peers.h"

#include <cstdlib>

FennickPeers::FennickPeers() {
  drive.Apply();
  setenv("QF_FENNICK_WAIT_SCALE", "0", 1);
}

FennickPeers &Peers() {
  static FennickPeers *peers = new FennickPeers();  // lives until the program ends
  return *peers;
}

std::string FennickLibrary() { return QF_FENNICK_LIBRARY; }
