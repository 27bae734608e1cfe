#pragma once
// What a run needs of the program around it, handed to each Sync.
#include "contract/auth.h"

class ILogger;
class IStatusReporter;

struct SyncServices {
  ILogger *log = nullptr;                // the program's log; may be null
  IStatusReporter *status = nullptr;     // status documents; may be null
  PFN_GetOAuth getOAuth1 = nullptr;      // the authorisation library's exports;
  PFN_GetOAuth getOAuth2 = nullptr;      // null where it is not loaded
  int parentWindow = 0;                  // native handle for sign-in windows
  int retryWaitMs = 1000;                // wait before another try of a file or a folder
};
