#pragma once
// What the tests of upload leftovers share: which names are our upload
// temporaries, the stale limit taken as passed at once, and one profile's
// runs through the real loader and engine with the leftover folders and
// notes its history keeps.
#include <gtest/gtest.h>

#include <QString>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/history/file_db.h"
#include "core/plugins/protocol_registry.h"
#include "core/sync/sync_object.h"
#include "plugins/ftp/temporary_names.h"
#include "tests/engine/engine_harness.h"
#include "tests/engine/stale_at_once.h"
#include "tests/kit/memory_logger.h"
#include "tests/kit/temp_dir.h"

// Whether the path's last name (or the name) is an upload temporary of the
// full form ".qf-<8 hex>-<16 hex>.part".
inline bool IsOurTemporary(const std::string &path) {
  const size_t slash = path.rfind('/');
  uint32_t hash = 0;
  bool hasHash = false;
  return ftp::IsTemporaryName(slash == std::string::npos ? path : path.substr(slash + 1), &hash,
                              &hasHash) &&
         hasHash;
}

// A test fixture's part: the plug-ins of QF_BIN_DIR through the real loader,
// runs of a profile through the engine, and what its history remembers.
class LeftoverRuns {
 protected:
  // Loads the plug-ins and sets the runs' services up; the source folder is
  // src (not made). False when the local-folder plug-in is missing.
  bool LoadPlugins() {
    registry.Scan(QString::fromLocal8Bit(qgetenv("QF_BIN_DIR")), nullptr, &log);
    pebblefold = registry.Find("pebblefold");
    services.log = &log;
    services.status = &reporter;
    services.retryWaitMs = 10;
    src = dir / "src";
    return pebblefold != nullptr;
  }

  // One run of the profile: it ends "ok" with `files` copied.
  RunResult RunOk(const std::shared_ptr<_SYNCOBJ> &profile, uint64_t files) {
    const RunResult result = RunEngine(profile, window, services);
    EXPECT_EQ(result.run, 0);
    EXPECT_TRUE(result.outcome.Success()) << "failed " << result.outcome.failed << ", problems "
                                          << result.outcome.problems << log.Text();
    EXPECT_EQ(result.outcome.files, files);
    return result;
  }

  // One run of the profile that copies `files` and may leave temporaries
  // of ours on the server: each problem of the run is a row naming one of
  // them, with the server's words to its removal, or saying why it is left
  // for a later run (it may still be written); true when there is one.
  bool RunLeavingTemporaries(const std::shared_ptr<_SYNCOBJ> &profile, uint64_t files) {
    RowRecorder rows;
    const RunResult result = RunEngine(profile, window, services, &rows);
    EXPECT_EQ(result.run, 0);
    EXPECT_EQ(result.outcome.failed, 0u) << log.Text();
    EXPECT_EQ(result.outcome.files, files);
    size_t rowsShown = 0;
    for (const RowRecorder::Row &row : rows.Rows()) {
      const std::string reason = row.reason.toStdString();
      EXPECT_TRUE(IsOurTemporary(row.path.toStdString())) << row.path.toStdString() << " : " << reason;
      std::string said = "A temporary file of ours could not be removed : ";
      if (reason.rfind(said, 0) != 0) said = "A temporary file of ours is left for a later run : ";
      EXPECT_EQ(reason.rfind(said, 0), 0u) << reason;
      EXPECT_GT(reason.size(), said.size()) << "no words of why";
      ++rowsShown;
    }
    EXPECT_EQ(result.outcome.problems, rowsShown);
    return rowsShown > 0;
  }

  // The target folders the history remembers for leftovers.
  std::vector<std::string> Remembered(const _SYNCOBJ &profile) {
    FileDB db(profile.guid.c_str());
    std::vector<std::string> folders;
    EXPECT_TRUE(db.GetLeftoverFolders(folders));
    return folders;
  }
  // Its leftover notes, as (folder, note).
  std::vector<std::pair<std::string, std::string>> Notes(const _SYNCOBJ &profile) {
    FileDB db(profile.guid.c_str());
    std::vector<std::pair<std::string, std::string>> notes;
    EXPECT_TRUE(db.GetLeftoverNotes(notes));
    return notes;
  }

  MemoryLogger log;
  RecordingReporter reporter;
  ProtocolRegistry registry;
  Protocol *pebblefold = nullptr;
  SyncServices services;
  TempDir dir;
  std::string src;
  TestWindow window;
};
