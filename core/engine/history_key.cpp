/*
 * Gives an item with at most one parent its bare id as key.
 */
#include "core/engine/history_key.h"

std::string HistoryKey(const _FS_FILE_V2 &record, const std::string &path) {
  if (record.parents.size() <= 1) return record.id;
  return record.id + "\n" + path;
}
