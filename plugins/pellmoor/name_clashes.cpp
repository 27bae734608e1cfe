/*
 * Each method holds the mutex for one lookup, insert or erase keyed by the (folder, name) pair;
 * Remember replaces any earlier node for that pair.
 */
#include "plugins/pellmoor/name_clashes.h"

std::string NameClashes::Known(const std::string &folder, const std::string &name) const {
  std::lock_guard<std::mutex> lock(mutex);
  const auto it = nodes.find({folder, name});
  return it == nodes.end() ? std::string() : it->second;
}

void NameClashes::Remember(const std::string &folder, const std::string &name, const std::string &node) {
  std::lock_guard<std::mutex> lock(mutex);
  nodes[{folder, name}] = node;
}

void NameClashes::Forget(const std::string &folder, const std::string &name) {
  std::lock_guard<std::mutex> lock(mutex);
  nodes.erase({folder, name});
}
