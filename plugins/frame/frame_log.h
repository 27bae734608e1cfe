#pragma once
// The host's logger as a cloud plug-in keeps it: bound once after loading
// (BindLogger), read by every request and log line of the deliverable. Each
// plug-in library has its own copy (the frame is linked into each).
#include "common/write_log.h"

// The kept logger, null until bound and after UnbindLogger. Any thread.
ILogger *FrameLogger();
// Replaces the kept logger (null forgets it). Any thread.
void SetFrameLogger(ILogger *log);

// One "[PROTOCOL  ] ..." line through the kept logger; the format is a literal
// of ours. Any thread.
#define FRAME_LOG(level, ...) WriteLog(FrameLogger(), (level), __VA_ARGS__)
