#include "tests/plugins_pellmoor/pellmoor_peers.h"

#include <cstdlib>

PellmoorPeers::PellmoorPeers() {
  drive.Apply();
  setenv("QF_PELLMOOR_WAIT_SCALE", "0", 1);
}

PellmoorPeers &Peers() {
  static PellmoorPeers *peers = new PellmoorPeers();  // lives until the program ends
  return *peers;
}

std::string PellmoorLibrary() { return QF_PELLMOOR_LIBRARY; }
