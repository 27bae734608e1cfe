/*
 * Walks and edits the store's folder tree by "/"-path. Split turns an id into checked names, Find
 * and MakeFolders descend from the root through each folder's name-ordered children, and Join
 * rebuilds a canonical id, so "//a//b/" and "/a/b" reach the same node. FillRecord uses the same
 * two to give a record its id, name and parent.
 */
#include "tests/kit/memstore/memstore_tree.h"

namespace memstore {

Tree::Tree(const std::string &now) { Clear(now); }

// Empty components are skipped, so "/" gives no names and true; a bad component returns false with
// the names before it kept, e.g. "/a/../b" leaves just "a".
bool Tree::Split(const std::string &id, std::vector<std::string> *names) {
  names->clear();
  if (id.empty() || id[0] != '/') return false;
  size_t pos = 1;
  // pos may reach the size so that a last component with no closing "/" is still taken: for "/ab",
  // end is 3 and "ab" is pushed.
  while (pos <= id.size()) {
    size_t end = id.find('/', pos);
    if (end == std::string::npos) end = id.size();
    if (end > pos) {
      std::string name = id.substr(pos, end - pos);
      if (!ValidName(name)) return false;
      names->push_back(std::move(name));
    }
    pos = end + 1;
  }
  return true;
}

std::string Tree::Join(const std::vector<std::string> &names) {
  if (names.empty()) return "/";
  std::string out;
  for (const auto &n : names) out += "/" + n;
  return out;
}

// The parent is made canonical too: Child("/a/", "b") is "/a/b" and Child("/", "b") is "/b".
std::string Tree::Child(const std::string &parent, const std::string &name) {
  std::vector<std::string> names;
  Split(parent, &names);
  names.push_back(name);
  return Join(names);
}

bool Tree::ValidName(const std::string &name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

Node *Tree::Find(const std::string &id) {
  std::vector<std::string> names;
  if (!Split(id, &names)) return nullptr;
  Node *n = &root_;
  for (const auto &name : names) {
    if (!n->folder) return nullptr;
    auto it = n->children.find(name);
    if (it == n->children.end()) return nullptr;
    n = it->second.get();
  }
  return n;
}

Node *Tree::MakeFolders(const std::string &id, const std::string &now) {
  std::vector<std::string> names;
  if (!Split(id, &names)) return nullptr;
  Node *n = &root_;
  for (const auto &name : names) {
    // operator[] inserts an empty slot for a missing name, which then becomes a folder stamped
    // with now; a file on the path gives null, and the folders already made stay.
    auto &slot = n->children[name];
    if (!slot) {
      slot = std::make_unique<Node>();
      slot->folder = true;
      slot->crtime = slot->lasttime = slot->modtime = now;
    }
    if (!slot->folder) return nullptr;
    n = slot.get();
  }
  return n;
}

std::unique_ptr<Node> Tree::Take(Node *parent, const std::string &name) {
  auto it = parent->children.find(name);
  if (it == parent->children.end()) return nullptr;
  std::unique_ptr<Node> n = std::move(it->second);
  parent->children.erase(it);
  return n;
}

namespace {
uint64_t Used(const Node &n) {
  uint64_t sum = n.folder ? 0 : n.content.size();
  for (const auto &c : n.children) sum += Used(*c.second);
  return sum;
}
}  // namespace

uint64_t Tree::UsedBytes() const { return Used(root_); }

void Tree::Clear(const std::string &now) {
  root_.children.clear();
  root_.folder = true;
  root_.crtime = root_.lasttime = root_.modtime = now;
}

// The root is named "memstore" and has no parents; any other node gets its last name and one
// parent id: "/a/b" gives "b" under "/a", and "/a" gives "a" under "/".
void FillRecord(const std::string &id, const Node &n, bool dropModTime, _FS_FILE_V2 *out) {
  std::vector<std::string> names;
  Tree::Split(id, &names);
  out->id = Tree::Join(names);
  out->attr = n.folder ? FS_ATTR_FOLDER : FS_ATTR_FILE;
  out->size = n.folder ? 0 : static_cast<int64_t>(n.content.size());
  out->crtime = n.crtime;
  out->lasttime = n.lasttime;
  out->modtime = dropModTime ? std::string() : n.modtime;
  out->filename = names.empty() ? std::string("memstore") : names.back();
  out->parents.clear();
  if (!names.empty()) {
    names.pop_back();
    out->parents.push_back(Tree::Join(names));
  }
}

}  // namespace memstore
