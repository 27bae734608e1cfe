#pragma once
// DeferredSync: lets new files be stored without a flush of their own when
// the host asks for it ("durability" = "batch"), and makes them durable all at
// once when the host asks ("flush"), before it records them as copied. One
// flush per file system then covers many files: far cheaper than one per
// file, while a file and its name are durable before the host's record of
// it is written. A file that replaces an existing one is always flushed
// before it takes the old one's place, so a crash never swaps a good copy for
// a partial one; its folder is noted as well, for the rename.
#include <mutex>
#include <set>
#include <string>

class DeferredSync {
 public:
  // Any thread: switches deferring on or off (off by default). Files noted
  // while it was on are still covered by the next Flush.
  void Enable(bool on);
  // Upload threads: true when a new file may skip its own flush.
  bool Enabled() const;
  // Upload threads: notes the folder of a file stored without a flush.
  void Note(const std::string &folder);
  // Any thread: makes every noted file, its contents and its name durable
  // (one syncfs per file system). 0 on success, 1 when a folder cannot be
  // opened or a flush fails (its files then count as not durable).
  int Flush();

 private:
  mutable std::mutex mutex_;  // guards enabled_ and folders_
  bool enabled_ = false;
  std::set<std::string> folders_;
};
