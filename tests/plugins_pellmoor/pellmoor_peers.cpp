/*
 * Creates the program-wide peers once: it applies the fake drive, sets back-off waits to zero and
 * names the library under test.
 */
#include "tests/plugins_pellmoor/pellmoor_peers.h"

#include <cstdlib>

#include "tests/kit/program_peers.h"

PellmoorPeers::PellmoorPeers() {
  drive.Apply();
  setenv("QF_PELLMOOR_WAIT_SCALE", "0", 1);
}

PellmoorPeers &Peers() {
  return ProgramPeers<PellmoorPeers>::Get();  // stopped after the last test
}

std::string PellmoorLibrary() { return QF_PELLMOOR_LIBRARY; }
