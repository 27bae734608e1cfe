/*
 * Builds the program's shared fake peers once and sets the wait scale to zero, overwriting any
 * value already in the environment.
 */
#include "tests/plugins_skerrow/skerrow_peers.h"

#include <cstdlib>

#include "tests/kit/program_peers.h"

SkerrowPeers::SkerrowPeers() {
  drive.Apply();
  setenv("QF_SKERROW_WAIT_SCALE", "0", 1);
}

SkerrowPeers &Peers() {
  return ProgramPeers<SkerrowPeers>::Get();  // stopped after the last test
}

std::string SkerrowLibrary() { return QF_SKERROW_LIBRARY; }
std::string SkerrowBizLibrary() { return QF_SKERROWBIZ_LIBRARY; }
