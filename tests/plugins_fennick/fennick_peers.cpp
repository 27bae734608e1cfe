/*
 * Builds the fennick peers once per program, applies the fake drive and sets the library's wait
 * scale to zero.
 */
#include "tests/plugins_fennick/fennick_peers.h"

#include <cstdlib>

#include "tests/kit/program_peers.h"

FennickPeers::FennickPeers() {
  drive.Apply();
  setenv("QF_FENNICK_WAIT_SCALE", "0", 1);
}

FennickPeers &Peers() {
  return ProgramPeers<FennickPeers>::Get();  // stopped after the last test
}

std::string FennickLibrary() { return QF_FENNICK_LIBRARY; }
