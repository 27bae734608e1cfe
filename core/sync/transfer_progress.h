#pragma once
// Progress of one direction of a file copy, and the plug-in progress callbacks
// that turn it into per-file progress events for the main window (at most one
// per 300 ms per direction, plus one when the transfer reaches its end).
#include <QElapsedTimer>
#include <QString>

#include <atomic>
#include <cstdint>

class EventBatch;
class QObject;

struct _TRANSFER_PROGRESS {
  uint8_t download = 0;      // 1 reading side, 0 writing side; copied into every event
  uint64_t total = 0;        // the source file's size
  QObject *receiver = nullptr;  // gets the events; not owned
  EventBatch *batch = nullptr;  // when set, carries them to the receiver; not owned
  QString name;              // source file name
  QString key;               // source file id: the main window's row key
  std::atomic<uint64_t> *counter = nullptr;  // job's uploaded bytes (upload only)
  uint64_t last = 0;         // last "done" the plug-in reported
  uint64_t transferred = 0;  // bytes counted so far, across restarts
  QElapsedTimer timer;       // restarted at every posted event
};

// Least time between two progress events of one direction.
constexpr qint64 kProgressIntervalMs = 300;

// The handle's progress function of a download (user = its _TRANSFER_PROGRESS).
// Called by the source plug-in on the download thread; always returns 0.
int FetchProgressCallback(uint64_t total, uint64_t done, double speed, void *user);
// The same for an upload; a total of 0 is ignored. Worker thread; returns 0.
int UploadProgressCallback(uint64_t total, uint64_t done, double speed, void *user);

// Posts one transfer-status event (flag 0 from the pipe, 1 when the worker
// reports the file complete) to the record's receiver, through its batch when
// it has one. Any thread.
void PostTransferStatus(const _TRANSFER_PROGRESS &progress, uint8_t flag, uint64_t total,
                        uint64_t transferred, double speed);
