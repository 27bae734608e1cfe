#pragma once
// FolderLister: lists folders of the walk ahead of their compare, on a few
// threads of its own, so that a storage's listings overlap instead of
// following each other on the run thread. The run thread asks for folders in
// the order it will compare them and takes each listing when it gets there;
// it never waits for one it did not ask for (that one is listed at once on
// the calling thread). Listings asked for and never taken are dropped.
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "contract/protocol.h"

struct File;

// One folder's listing as the plug-in gave it: its result, its error text
// and its entries in the plug-in's order ("", "." and ".." left out). A deque:
// a record cannot be moved without allocating (its parents are a deque too),
// so a vector's growth would copy every record made so far, again and again.
struct FolderListing {
  int result = -1;
  std::string error;
  std::deque<_FS_FILE_V2> entries;
};

// Lists the folder `id` through protocol into *listing, writing over the
// records it holds (the ones not needed are dropped). Any thread.
void ReadFolder(IProtocol_V2 &protocol, const std::string &id, FolderListing *listing);

class FolderLister {
 public:
  // `threads` listing threads (at least 1), each calling GetFileList on the
  // objects it is given; a plug-in takes concurrent calls on one object.
  explicit FolderLister(int threads);
  // Drops what is still waiting and joins the threads (after the listings
  // under way return).
  ~FolderLister();
  FolderLister(const FolderLister &) = delete;
  FolderLister &operator=(const FolderLister &) = delete;

  // Run thread: lists folder (its id as it stands now) through protocol
  // ahead; a folder already asked for is not listed twice.
  void Ask(const File *folder, std::shared_ptr<IProtocol_V2> protocol);
  // Run thread: the listing of folder: the one asked for (waiting for it),
  // else one made now on this thread.
  FolderListing Take(const File *folder, const std::shared_ptr<IProtocol_V2> &protocol);
  // Run thread: hands back a listing taken and done with; its records are
  // written over by a later listing instead of being freed here and made
  // anew there. *listing is left empty.
  void Recycle(FolderListing *listing);
  // Run thread: how many listings are asked for and not yet taken.
  size_t Outstanding() const;

 private:
  struct Job {
    std::string id;
    std::shared_ptr<IProtocol_V2> protocol;
    bool done = false;
    FolderListing listing;
  };
  void Serve();
  // Gives *listing the records of a recycled listing, if any. Caller holds mutex_.
  void TakeRecycled(FolderListing *listing);

  mutable std::mutex mutex_;
  std::condition_variable work_, finished_;
  std::deque<std::shared_ptr<Job>> waiting_;
  std::unordered_map<const File *, std::shared_ptr<Job>> asked_;
  std::vector<std::deque<_FS_FILE_V2>> recycled_;
  bool quit_ = false;
  std::vector<std::thread> threads_;
};
