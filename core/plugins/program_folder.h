#pragma once
// Where the program and its plug-ins live.
#include <QString>

// The folder of the running program (the folder of /proc/self/exe), without a
// trailing separator; empty when the link cannot be read. Any thread.
QString ProgramFolder();
