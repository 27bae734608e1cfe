#pragma once
// FindFiles: lists one folder node through the plug-in's GetFileList and
// merges the result into its children: known children (by identifier) keep
// their nodes, new ones are added, vanished ones are removed and freed. A
// one-shot object: constructing it does all the work, on the calling thread.
#include <memory>
#include <string>
#include <unordered_map>

#include "contract/protocol.h"

class FSObject;

class FindFiles final : public IFileList {
 public:
  // Lists `parent` at once, then marks it fetched (also after a failure).
  FindFiles(FSObject *parent, std::shared_ptr<IProtocol_V2> protocol);
  ~FindFiles();
  FindFiles(const FindFiles &) = delete;
  FindFiles &operator=(const FindFiles &) = delete;

  // One listing entry, on the listing thread. Skips "", "." and "..", names
  // that are not UTF-8 or hold a NUL, and files of a negative size.
  void Add(const _FS_FILE_V2 *entry) override;
  // Lists and merges; a failed listing leaves the children as they were.
  void Run();
  // The plug-in's result of the last listing (-1 before, or without a protocol).
  int Result() const { return result_; }

 private:
  FSObject *parent;
  std::shared_ptr<IProtocol_V2> protocol;
  std::unordered_map<std::string, FSObject *> missing;
  std::unordered_map<std::string, FSObject *> added;  // owned until attached
  int result_ = -1;
};
