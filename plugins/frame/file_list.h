#pragma once
// An IFileList that keeps a private copy of every entry it is given, in
// order: for a plug-in's own folder walks (moving or deleting a folder's
// items). One thread at a time.
#include <memory>
#include <vector>

#include "contract/host_services.h"

class FileList final : public IFileList {
 public:
  // Copies the entry (texts, data shared, parents); a null entry is ignored.
  void Add(const _FS_FILE_V2 *entry) override;

  const std::vector<std::shared_ptr<_FS_FILE_V2>> &Entries() const { return entries; }
  size_t Count() const { return entries.size(); }

 private:
  std::vector<std::shared_ptr<_FS_FILE_V2>> entries;
};
