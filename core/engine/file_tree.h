#pragma once
// The folder trees a run scans. Folder nodes are owned by the run's FileTree
// and live until the run ends (a folder that a later listing takes out of its
// parent is not destroyed: queued items may still name it as their target).
// File nodes are shared: their folder holds them while it is compared, and a
// queued item holds the ones it copies; once a folder is compared its files
// are forgotten (ForgetFiles), so a run holds the folders of the tree, the
// files of the folder being compared and the queued files, never the whole
// tree. Only the run thread changes children; workers read records and
// parent links, which never change after a node is made.
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "contract/protocol.h"
#include "core/engine/folder_lister.h"
#include "core/engine/listing_digest.h"

struct File {
  File *parent = nullptr;  // none for a root; always a folder node
  _FS_FILE_V2 record;
  std::unordered_map<std::string, std::shared_ptr<File>> children;  // by id
  std::unordered_multimap<std::string, File *> byName;  // the same children by file name
  // What the folder's last whole listing showed (a source folder of the
  // walk; see folder_reached_again.h).
  ListingDigest shown;

  bool IsFolder() const { return record.IsFolder(); }
  // Names below the root, each preceded by "/" ("/a/b"); "" for a root.
  std::string RelativePath() const;
  // RelativePath, or "/" for a root.
  std::string AbsolutePath() const;
};

class FileTree {
 public:
  // A new root node for the record.
  File *NewRoot(const _FS_FILE_V2 &record);
  // A new child of parent for the record, entered in parent's children under
  // the record's id (an entry of the same id is replaced).
  File *AddChild(File *parent, const _FS_FILE_V2 &record);
  // A node made but not attached (a listing's new entry); a folder node stays
  // alive until the tree ends.
  std::shared_ptr<File> NewDetached(File *parent, _FS_FILE_V2 record);
  // Attaches a node made by NewDetached / takes a child out.
  static void Attach(File *parent, std::shared_ptr<File> child);
  static void Detach(File *parent, File *child);
  // Takes every file (not folder) child out of folder: what a queued item
  // holds stays alive with the item.
  static void ForgetFiles(File *folder);
  // The first child whose file name equals name byte for byte, or none.
  static File *FindChild(const File *folder, const std::string &name);
  // The same child, shared (for an item that outlives the folder's listing).
  static std::shared_ptr<File> SharedChild(const File *folder, const File *child);

 private:
  std::deque<std::shared_ptr<File>> folders_;
};

// Lists folder through the protocol object into its children: known ids keep
// their nodes, new ones are added, vanished ones are taken out. A failed
// listing leaves the children unchanged. `extra` gets the plug-in's error text
// when the listing fails. Entries that cannot be copied right (see
// UnusableEntryReason) never become children: they go to *unnamable (when
// given) for the caller to report. Returns the plug-in's result. Run thread.
int ListFolder(FileTree &tree, File *folder, const std::shared_ptr<IProtocol_V2> &protocol,
               std::string *error, std::vector<_FS_FILE_V2> *unnamable = nullptr);

// ListFolder's merge of a listing already made (its entries are moved out).
// A failed listing changes nothing and gives its result. With `files`, the
// folder keeps only its folders as children: its files are forgotten
// (ForgetFiles) and *files points at the listed ones instead, which stay in
// the listing, in its order, an id listed twice as its last entry (a walk
// compares them straight from the listing and makes nodes of none: a node
// per file cost a run of unchanged files more than its compare). Run thread.
int MergeListing(FileTree &tree, File *folder, FolderListing &listing,
                 std::vector<_FS_FILE_V2> *unnamable = nullptr,
                 std::vector<_FS_FILE_V2 *> *files = nullptr);

// Why a listed entry cannot be copied right, or null when it can: a name that
// is not UTF-8, a name holding "/" or NUL (no name of one folder: it would
// reach another folder or be cut short into another file's name), or a file
// of a negative size (a malformed answer).
const char *UnusableEntryReason(const _FS_FILE_V2 &entry);
