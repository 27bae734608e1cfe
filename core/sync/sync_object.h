#pragma once
// _SYNCOBJ: one sync profile in memory, held by shared pointer in the main
// window's profile table; a running engine holds a further copy.
#include <QElapsedTimer>
#include <QString>

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "common/json_object.h"
#include "core/sync/protocol_item.h"

class QLabel;
class QTreeWidgetItem;
class Sync;

struct _SYNCOBJ {
  _SYNCOBJ();
  _SYNCOBJ(std::string guid, std::string id, JsonObject settings);
  ~_SYNCOBJ();
  _SYNCOBJ(const _SYNCOBJ &) = delete;
  _SYNCOBJ &operator=(const _SYNCOBJ &) = delete;

  std::string guid;  // the profile guid; names its file table in the history
  std::string id;    // the account server's item id; status reports use it
  std::unique_ptr<ProtocolItem> source;
  std::unique_ptr<ProtocolItem> target;
  JsonObject settings;  // the profile document; the engine writes only a side's "auth"
  // The main window's widgets (not owned here).
  QTreeWidgetItem *item = nullptr;
  QTreeWidgetItem *progressItem = nullptr;
  QLabel *nameLabel = nullptr;
  QElapsedTimer timer;  // started when made, restarted when a run starts and ends
  std::mutex mutex;     // guards fileItems and spareItems
  std::unordered_map<QString, QTreeWidgetItem *> fileItems;
  std::deque<QTreeWidgetItem *> spareItems;
  std::shared_ptr<Sync> sync;  // the run in progress; empty when idle
};
