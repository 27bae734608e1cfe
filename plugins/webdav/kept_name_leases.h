#pragma once
// The temporaries of ours that a folder would not let us remove, lent to one
// upload at a time. An upload into such a folder writes its body under one
// of them rather than under a new name, which would stay there as well:
// whatever the server refuses (the move over the file's name, the removal),
// our files there never grow in number.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

class KeptNameLeases {
 public:
  // One of the names `refused` gives (asked again each time it is looked
  // for) that no upload holds now, held for the caller until Return; one
  // carrying `hash` (the hash of the upload's target name) first. "" when
  // `refused` gives none. While all it gives are held, waits for one to
  // come back, unless `stop` says so (then ""). Any thread.
  std::string Lend(const std::function<std::vector<std::string>()> &refused, uint32_t hash,
                   const std::function<bool()> &stop);
  // Gives back a name Lend gave ("" is ignored). Any thread.
  void Return(const std::string &name);

 private:
  std::mutex mutex_;
  std::condition_variable returned_;
  std::set<std::string> lent_;
};

// A name lent for one upload, given back when it goes.
class KeptNameLease {
 public:
  KeptNameLease(KeptNameLeases &leases, std::string name)
      : leases_(leases), name_(std::move(name)) {}
  ~KeptNameLease() { leases_.Return(name_); }
  KeptNameLease(const KeptNameLease &) = delete;
  KeptNameLease &operator=(const KeptNameLease &) = delete;
  // The temporary lent ("" for none).
  const std::string &Name() const { return name_; }

 private:
  KeptNameLeases &leases_;
  const std::string name_;
};
