#pragma once
// Payload records of the posted events. Every payload is a copy owned by its
// event, except _SYNCOBJINFO, which travels as a pointer owned by its dialog.
#include <QString>
#include <cstdint>
#include <string>

// Progress of a run in files and bytes.
struct _SYNC_STATUS {
  uint64_t to_upload = 0;         // files to transfer
  uint64_t uploaded = 0;          // files done
  uint64_t failed = 0;
  uint64_t to_upload_length = 0;  // bytes to transfer
  uint64_t uploaded_length = 0;   // bytes done
};

// Elapsed and estimated time of a run, "hh:mm:ss" each.
struct _SYNCTIME {
  QString elapsed;
  QString estimated;
};

// Progress of one file transfer direction.
struct _TRANSFER_STATUS {
  uint8_t download = 0;    // 1 reading side, 0 writing side
  uint8_t flag = 0;        // 1 completed (transfer worker), 0 pipe progress
  int64_t total = 0;       // bytes of the file
  int64_t transferred = 0; // bytes so far
  double speed = 0;        // bytes per second
  QString first;           // the file's name, shown in its row
  QString second;          // the source file's id, the key of the row
};

// A tray balloon.
struct _TRAYMESSAGE {
  QString title;
  QString message;
};

// Start-up data for the application object.
struct _QFINIT {
  std::string apiserver;  // the account server's base URL
  bool tray = false;      // started with "--tray"
};

// An offered update.
struct _QFUPDATEINFO {
  QString version;
  QString release_note_url;
  QString download_url;
  bool is_beta = false;
  bool force_update = false;
  bool begintimer = false;
};

// The add-sync dialog's record of one side; defined by the dialog.
struct _SYNCOBJINFO;
