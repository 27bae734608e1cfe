#pragma once
// The program-wide values of group "settings" that start-up writes with their
// defaults when they are absent; values already there stay as they are.
void WriteSettingsDefaults();
// The stored log level index, 0 ("DEBUG") to 4 ("CRITICAL"); 1 when absent or out of range.
int StoredLogLevel();
