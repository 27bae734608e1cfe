#pragma once
// The texts of a running profile's rows and bars.
#include <QString>

#include <optional>

#include "core/events/event_payloads.h"

// "Synced %1/%2(%4/%5) file(s) - %3 failed" of the counters row.
QString RunCountersText(const _SYNC_STATUS &status);
// The history tab's row of one run: "[Success] %1 - Synced %2 file(s) on %3"
// with the end ("yyyy-MM-dd hh:mm:ss") in the system's short date format, or
// "[Failed] %1" for a run without an end.
QString HistoryRunText(const QString &name, uint64_t files, const QString &endText);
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
