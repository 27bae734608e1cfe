#pragma once
// Every process group of a server a test program starts is handed to one
// guard process per program. When the program ends in any way (a normal
// exit, an abort after a failed check, a kill by signal 9), the guard sees
// its pipe close and ends every group still handed to it: SIGTERM, then
// SIGKILL to what is left after 2 s. A server that changes its user (and so
// loses a parent-death signal) or that the program never stopped is ended all
// the same.
//
// Each guarded group is also written to the file named by the environment
// variable QF_TEST_SERVER_LIST (one "<pgid> <program>" line), so that
// scripts/test.sh can check after the run that none of them is left.
#include <sys/types.h>

#include <string>

// Hands the group (its leader's pid) to the guard, starting the guard at the
// first call. Thread-safe.
void GuardServerGroup(pid_t pgid, const std::string &program);

// The group has ended (the caller stopped and reaped it): the guard forgets
// it, so a later process that gets the same id is never touched.
void ReleaseServerGroup(pid_t pgid);
