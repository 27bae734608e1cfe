#pragma once
// The texts of a running profile's rows and bars.
#include <QString>

#include <optional>

#include "core/events/event_payloads.h"
#include "core/history/history_records.h"

// "Synced %1/%2(%4/%5) file(s) - %3 failed" of the counters row.
QString RunCountersText(const _SYNC_STATUS &status);
// "%1/%2 - %p%" of the run's bar; the bar fills in the percentage.
QString RunBarText(const _SYNC_STATUS &status);

// The text of a file's bar after a transfer event of one direction, or none
// when the row follows the other direction. Between two local folders both
// directions tell about the file; otherwise the row follows the writing
// side, unless only the source is a network storage (then the reading side).
std::optional<QString> TransferBarText(const _TRANSFER_STATUS &status, bool localSource,
                                       bool localTarget);

// done x 100 / total; 0 for an empty total.
int TransferPercent(int64_t done, int64_t total);

// What did not go well in a run: "%1 file(s) did not sync" and "%1
// problem(s)", joined; empty when nothing.
QString RunShortfallText(const _RUNEND &end);
// The balloon's message at a run's end: "Sync completed" only for a run that
// succeeded; "Sync failed" or "Sync stopped" with the shortfall otherwise.
QString RunEndedBalloonText(const _RUNEND &end);
// The history tab's text of one run of the profile `name` with `files`
// copied files. `running`: the run is the one going on now. A run without a
// recorded end reads as its end time says: "[Success] ..." with one,
// "[Failed] %1" without. GUI thread (dates in the system's format).
QString HistoryRunText(const _SYNCRUN &run, const QString &name, uint64_t files, bool running);
