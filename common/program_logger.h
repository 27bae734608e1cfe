#pragma once
// The main program's logger: set once at start-up before any other thread
// exists, cleared after the event loop has ended. Null means no log.
#include "contract/ilogger.h"

ILogger *GetProgramLogger();
void SetProgramLogger(ILogger *log);
