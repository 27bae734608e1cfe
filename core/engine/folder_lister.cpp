#include "core/engine/folder_lister.h"

#include "common/aerror.h"
#include "core/engine/file_tree.h"

namespace {

// A recycled listing holding more records than this is dropped instead: one
// huge folder would otherwise stay in memory until the walk ends.
constexpr size_t kRecycledRecordsMax = 4096;
// Recycled listings kept at most (about as many as are listed ahead).
constexpr size_t kRecycledListingsMax = 16;

// Collects the entries a plug-in reports for one folder. The records already
// in `entries` (a recycled listing's) are written over first: a record
// assigned over one of about its size allocates nothing, where a new one
// costs an allocation per text and two for its parents list.
class ListingSink final : public IFileList {
 public:
  explicit ListingSink(std::deque<_FS_FILE_V2> *entries) : entries_(entries) {}
  void Add(const _FS_FILE_V2 *entry) override {
    try {
      if (!entry || entry->filename.empty() || entry->filename == "." || entry->filename == "..")
        return;
      if (used_ < entries_->size())
        (*entries_)[used_] = *entry;
      else
        entries_->push_back(*entry);
      ++used_;
    } catch (...) {
      failed_ = true;
    }
  }
  bool Failed() const { return failed_; }
  // Drops the records not written over by this listing.
  void End() { entries_->erase(entries_->begin() + static_cast<std::ptrdiff_t>(used_), entries_->end()); }

 private:
  std::deque<_FS_FILE_V2> *entries_;
  size_t used_ = 0;
  bool failed_ = false;
};

}  // namespace

void ReadFolder(IProtocol_V2 &protocol, const std::string &id, FolderListing *listing) {
  listing->error.clear();
  ListingSink sink(&listing->entries);
  char *extra = nullptr;
  try {
    listing->result = protocol.GetFileList(id.c_str(), &sink, &extra);
  } catch (...) {
    listing->result = FAILED;
  }
  sink.End();
  if (listing->result == SUCCESS && sink.Failed()) listing->result = FAILED;
  try {
    if (extra) listing->error = extra;
  } catch (...) {
  }
  if (extra) protocol.FreeMem(extra);
  if (listing->result != SUCCESS) listing->entries.clear();
}

FolderLister::FolderLister(int threads) {
  recycled_.reserve(kRecycledListingsMax);  // never moved: moving a deque allocates
  for (int i = 0; i < (threads < 1 ? 1 : threads); ++i) threads_.emplace_back([this] { Serve(); });
}

FolderLister::~FolderLister() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
    waiting_.clear();
  }
  work_.notify_all();
  for (std::thread &thread : threads_) thread.join();
}

void FolderLister::Ask(const File *folder, std::shared_ptr<IProtocol_V2> protocol) {
  if (!folder || !protocol) return;
  auto job = std::make_shared<Job>();
  job->id = folder->record.id;
  job->protocol = std::move(protocol);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!asked_.emplace(folder, job).second) return;
    waiting_.push_back(job);
  }
  work_.notify_one();
}

FolderListing FolderLister::Take(const File *folder, const std::shared_ptr<IProtocol_V2> &protocol) {
  std::shared_ptr<Job> job;
  FolderListing listing;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    auto found = asked_.find(folder);
    if (found != asked_.end()) {
      job = found->second;
      asked_.erase(found);
      // Not started yet: listed here rather than waited for.
      for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
        if (*it == job) {
          waiting_.erase(it);
          job.reset();
          break;
        }
      }
      if (job) finished_.wait(lock, [&] { return job->done; });
    }
    if (!job) TakeRecycled(&listing);
  }
  if (job) return std::move(job->listing);
  if (folder && protocol) ReadFolder(*protocol, folder->record.id, &listing);
  return listing;
}

void FolderLister::Recycle(FolderListing *listing) {
  if (!listing || listing->entries.size() > kRecycledRecordsMax) return;
  std::deque<_FS_FILE_V2> entries;
  entries.swap(listing->entries);  // a swap: no record moves
  std::lock_guard<std::mutex> lock(mutex_);
  if (recycled_.size() >= kRecycledListingsMax) return;  // freed here, unlocked
  recycled_.emplace_back();
  recycled_.back().swap(entries);
}

void FolderLister::TakeRecycled(FolderListing *listing) {
  if (recycled_.empty()) return;
  listing->entries.swap(recycled_.back());
  recycled_.pop_back();
}

size_t FolderLister::Outstanding() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return asked_.size();
}

void FolderLister::Serve() {
  for (;;) {
    std::shared_ptr<Job> job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      work_.wait(lock, [&] { return quit_ || !waiting_.empty(); });
      if (quit_) return;
      job = waiting_.front();
      waiting_.pop_front();
      TakeRecycled(&job->listing);
    }
    ReadFolder(*job->protocol, job->id, &job->listing);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      job->done = true;
    }
    finished_.notify_all();
  }
}
