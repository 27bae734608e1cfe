#pragma once
// The folder tree of one store. Ids are "/"-paths with the root "/"; empty
// components are ignored, "." and ".." are refused. Not locked: the owning
// store's mutex guards every call.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "contract/fs_records.h"
#include "tests/kit/memstore/memstore_content.h"

namespace memstore {

struct Node {
  bool folder = false;
  std::string crtime, lasttime, modtime;
  Content content;
  std::map<std::string, std::unique_ptr<Node>> children;  // name order
};

class Tree {
 public:
  explicit Tree(const std::string &now);

  // The names along an id; false when the id is not a "/"-path of valid names.
  static bool Split(const std::string &id, std::vector<std::string> *names);
  // The canonical id of a name list ("/" for none).
  static std::string Join(const std::vector<std::string> &names);
  // The id of `name` inside the folder `parent`.
  static std::string Child(const std::string &parent, const std::string &name);
  // A name can be stored: not empty, no "/", not "." or "..", no zero byte.
  static bool ValidName(const std::string &name);

  // The node of an id, or null.
  Node *Find(const std::string &id);
  // The folder node of an id, made with its parents as needed; null when a
  // file stands in the way or the id is invalid.
  Node *MakeFolders(const std::string &id, const std::string &now);
  // Detaches the node `name` of `parent`; null when absent.
  std::unique_ptr<Node> Take(Node *parent, const std::string &name);
  // Sum of all file sizes.
  uint64_t UsedBytes() const;
  // Empties the tree but for the root.
  void Clear(const std::string &now);

  Node &root() { return root_; }

 private:
  Node root_;
};

// Fills a record for the node `n` stored as `id`; an empty modtime when
// `dropModTime`.
void FillRecord(const std::string &id, const Node &n, bool dropModTime, _FS_FILE_V2 *out);

}  // namespace memstore
