#pragma once
// Row records of the history database.
#include <QString>

#include <cstdint>
#include <string>

// One copied source file of a profile.
struct _SYNCED_FILE {
  QString id;         // the source item's identifier
  uint64_t length = 0;
  QString moddate;    // modification time text as the plug-in reported it
  QString lastsync;   // time of the last copy
};

// How a run ended, kept beside its end time. Runs written before the
// history kept it read as RUN_UNRECORDED.
enum RunEndState : int {
  RUN_UNRECORDED = -1,
  RUN_SUCCEEDED = 0,
  RUN_FAILED = 1,   // files did not sync, a side or folder failed, or the run broke off
  RUN_STOPPED = 2,  // stopped by the user (or by sign-out or quit)
};

struct _RUNEND {
  int state = RUN_SUCCEEDED;
  uint64_t notSynced = 0;  // files found to copy that were not copied
  uint64_t problems = 0;   // folders or sides that failed, history not written
};

// One run of a profile.
struct _SYNCRUN {
  uint64_t id = 0;    // run number within the profile
  QString syncid;     // the profile identifier
  QString syncbegin;  // local times written by SQLite
  QString syncend;
  _RUNEND end{RUN_UNRECORDED, 0, 0};  // RUN_UNRECORDED also while the run goes on
};

// One file copied in a run.
struct _SYNCDETAIL {
  QString filepath;
  uint64_t length = 0;
  QString synced;
};

// One copied file of a run, as the run writes it: its file row (added, or
// updated when the compare found one) and its run detail.
struct _COPIED_FILE {
  _SYNCED_FILE file;
  bool hasRow = false;  // the profile's table had a row for file.id
  QString filepath;     // the run detail's path
};
