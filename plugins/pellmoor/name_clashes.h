#pragma once
// The name clashes that uploads of one object met: for a folder and a file
// name, the id of the node the service named in its 409. An upload of that
// name goes straight to new contents for that node, so a restart after a
// failed overwrite (a cut reply) does not first send the whole file again in
// a POST only to meet the same clash. Thread-safe.
#include <map>
#include <mutex>
#include <string>
#include <utility>

class NameClashes {
 public:
  // The node that clashes with name in folder; "" when none is known.
  std::string Known(const std::string &folder, const std::string &name) const;
  void Remember(const std::string &folder, const std::string &name, const std::string &node);
  void Forget(const std::string &folder, const std::string &name);

 private:
  mutable std::mutex mutex;
  std::map<std::pair<std::string, std::string>, std::string> nodes;
};
