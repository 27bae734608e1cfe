#pragma once
// The program from start to end: start-up in order, the event loop, shutdown.
// Returns the exit code of the command line's table.
int RunProgram(int &argc, char **argv);
