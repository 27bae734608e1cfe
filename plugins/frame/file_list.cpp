/*
 * Copies each non-null entry it is given into shared ownership.
 */
#include "plugins/frame/file_list.h"

void FileList::Add(const _FS_FILE_V2 *entry) {
  if (!entry) return;
  entries.push_back(std::make_shared<_FS_FILE_V2>(*entry));
}
