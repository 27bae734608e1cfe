#include "core/engine/folder_reached_again.h"

#include <algorithm>
#include <set>

#include "common/aerror.h"

bool IsPathRefusal(int result) {
  switch (result) {
    case FILE_NOT_FOUND:
    case PATH_NOT_FOUND:
    case ACCESS_DENIED:
    case INVALID_NAME:
    case NO_ACCESS:
    case INVALID_DIRECTORY:
    case NO_PRIVILEGE:
      return true;
    default:
      return false;
  }
}

bool IsUnmadeListing(int result) {
  if (result >= SOCK_CONNECTION_REFUSED && result <= SOCK_UNKNOWN_SOCKET_ERROR) return true;
  if (result >= AUTH_ERROR && result <= AUTH_KEY_NOT_FOUND) return true;
  if (result >= CERT_ERROR && result <= CERT_ISSUER_NOT_FOUND) return true;
  switch (result) {
    case DEVICE_NOT_READY:
    case PENDING:
    case NET_WRITE_FAILED:
    case READ_CANCELED:
    case FS_NEED_REFRESH:
    case FS_NEED_AUTHORIZE:
      return true;
    default:
      return false;
  }
}

const FollowedListings::Listed *FollowedListings::Known(const std::string &id) const {
  auto known = listed_.find(id);
  return known == listed_.end() ? nullptr : &known->second;
}

const FollowedListings::Listed *FollowedListings::FailedOnPath(const std::string &id) const {
  for (size_t slash = id.rfind('/'); slash != std::string::npos && slash > 0;
       slash = id.rfind('/', slash - 1)) {
    const Listed *known = Known(id.substr(0, slash));
    if (known && known->result != SUCCESS) return known;
  }
  return nullptr;
}

const FollowedListings::Listed &FollowedListings::List(IProtocol_V2 &protocol, const std::string &id,
                                                       const ListingDigest &expected, bool keepFolders) {
  FolderListing listing;
  ReadFolder(protocol, id, &listing);
  ++made_;
  Listed &listed = listed_[id];
  listed = Listed();
  listed.result = listing.result;
  if (listing.result != SUCCESS) {
    listed.error = std::move(listing.error);
    return listed;
  }
  listed.shown = DigestOf(listing.entries);
  if (keepFolders)
    for (const _FS_FILE_V2 &entry : listing.entries)
      if (entry.IsFolder()) listed.folders.emplace_back(entry.filename, entry.id);
  if (!listed.shown.Matches(expected)) listed.entries = std::move(listing.entries);
  return listed;
}

void FollowedListings::MarkRefused(const std::string &id) {
  auto known = listed_.find(id);
  if (known != listed_.end()) known->second.refused = true;
}

const File *ShownAbove(const File *folder, const File *after) {
  if (!folder || !folder->shown.known) return nullptr;
  for (const File *above = after ? after->parent : folder->parent; above; above = above->parent)
    if (above->shown.Matches(folder->shown)) return above;
  return nullptr;
}

namespace {

// What `step` adds to the folder id `parent` to name its child `child`,
// where the storage names items by path.
bool StepBelow(const std::string &parent, const std::string &child, std::string *step) {
  std::string prefix;
  if (parent.empty())
    prefix = child.compare(0, 1, "/") == 0 ? "/" : "";
  else
    prefix = parent.back() == '/' ? parent : parent + "/";
  if (child.size() <= prefix.size() || child.compare(0, prefix.size(), prefix) != 0) return false;
  *step = child.substr(prefix.size());
  return step->find('/') == std::string::npos;
}

std::string Below(const std::string &id, const std::string &step) {
  return id.empty() || id.back() == '/' ? id + step : id + "/" + step;
}

// Whether `now` lists what `before` did but for folders it no longer shows
// as folders, `next` among them: left out, or shown as empty files (links
// the storage will not follow there).
bool ListsAllButFolders(const std::deque<_FS_FILE_V2> &now, const std::deque<_FS_FILE_V2> &before,
                        const std::string &next) {
  std::set<std::string> folders, gone;
  for (const _FS_FILE_V2 &entry : before)
    if (entry.IsFolder()) folders.insert(entry.filename);
  gone = folders;
  std::deque<_FS_FILE_V2> shown;
  for (const _FS_FILE_V2 &entry : now) {
    if (entry.IsFolder()) gone.erase(entry.filename);
    if (!entry.IsFolder() && entry.size == 0 && folders.count(entry.filename)) continue;
    shown.push_back(entry);
  }
  if (!gone.count(next)) return false;
  std::deque<_FS_FILE_V2> kept;
  for (const _FS_FILE_V2 &entry : before)
    if (!gone.count(entry.filename)) kept.push_back(entry);
  return DigestOf(shown).Matches(DigestOf(kept));
}

// The folders from the folder above down to the one judged, as the walk
// went, and whether the storage names them by path.
struct Way {
  const File *above = nullptr;
  std::vector<const File *> nodes;  // below `above`; the last is the folder judged
  std::vector<std::string> steps;   // by path: what each adds to its parent's id
  bool byPath = false;
};

// False when the way is made of a shorter one repeated (a chain of one
// name seen two folders up): the nearer folder above judges it.
bool MakeWay(const File *above, const File *folder, const FolderListing &listing, Way *way) {
  way->above = above;
  for (const File *node = folder; node && node != above; node = node->parent) way->nodes.push_back(node);
  if (way->nodes.empty()) return false;
  std::reverse(way->nodes.begin(), way->nodes.end());
  for (const File *node : way->nodes)
    if (!node->shown.known) return false;
  const size_t m = way->nodes.size();
  for (size_t period = 1; period < m; ++period) {
    if (m % period) continue;
    bool repeated = true;
    for (size_t i = 0; i + period < m && repeated; ++i)
      repeated = way->nodes[i]->record.filename == way->nodes[i + period]->record.filename &&
                 way->nodes[i]->shown.Matches(way->nodes[i + period]->shown);
    if (repeated) return false;
  }
  way->byPath = true;
  const File *parent = above;
  for (const File *node : way->nodes) {
    std::string step;
    if (!StepBelow(parent->record.id, node->record.id, &step)) {
      way->byPath = false;
      break;
    }
    way->steps.push_back(std::move(step));
    parent = node;
  }
  if (way->byPath) {
    // The folder judged names its own child the same way.
    const std::string expected = Below(folder->record.id, way->steps[0]);
    way->byPath = std::any_of(listing.entries.begin(), listing.entries.end(), [&](const _FS_FILE_V2 &e) {
      return e.IsFolder() && e.filename == way->nodes[0]->record.filename && e.id == expected;
    });
  }
  return true;
}

// Judges one way: gone from the folder judged again and again, does it
// still list the same as far down as a link back would?
class WayJudge {
 public:
  WayJudge(const Way &way, const FolderListing &listing, IProtocol_V2 &protocol,
           FollowedListings *followed, const JudgeRun &run)
      : way_(way), listing_(listing), protocol_(protocol), followed_(followed), run_(run),
        m_(way.nodes.size()) {}

  Reached Judge() {
    const size_t repeats = m_ == 1 ? kRepeatsOfOneFolder : kRepeatsOfLongerWay;
    // P(j): the folder j folders further down the way from the folder
    // judged (P(0)); P(last_) is `repeats` times the way from above.
    last_ = (repeats - 1) * m_;
    while (last_ >= m_ && LengthAt(last_) > kLongestPlainPath) last_ -= m_;
    if (last_ < m_) return Reached();
    return way_.byPath ? JudgeByPath() : JudgeByFollowing();
  }

 private:
  enum class Seen { kSame, kSameButNext, kOther, kRefused, kFailed };
  enum class Settled { kListed, kRefused, kUntold, kStopped };

  const File *Folder() const { return way_.nodes.back(); }
  // The folder of the way P(j) repeats.
  const File *Counterpart(size_t j) const { return way_.nodes[(j + m_ - 1) % m_]; }
  bool Stopped() const { return run_.stopped && run_.stopped->load(); }

  std::string IdAt(size_t j) const {
    std::string id = Folder()->record.id;
    for (size_t i = 0; i < j; ++i) id = Below(id, way_.steps[i % m_]);
    return id;
  }
  std::string PathAt(size_t j) const {
    std::string path = Folder()->RelativePath();
    for (size_t i = 0; i < j; ++i) path += "/" + way_.nodes[i % m_]->record.filename;
    return path;
  }
  size_t LengthAt(size_t j) const { return way_.byPath ? IdAt(j).size() : PathAt(j).size(); }

  Seen Classify(const FollowedListings::Listed &listed, size_t j) const {
    if (listed.result != SUCCESS)
      return listed.refused || IsPathRefusal(listed.result) ? Seen::kRefused : Seen::kFailed;
    if (listed.shown.Matches(Counterpart(j)->shown)) return Seen::kSame;
    // Where links run too deep a storage may leave the next link out, or
    // show it as an empty file: as far as the way goes, the same.
    if (j == last_ && ListsAllButFolders(listed.entries, listing_.entries, way_.nodes[0]->record.filename))
      return Seen::kSameButNext;
    return Seen::kOther;
  }

  // What P(j) shows, from what is known or listed now. A storage of paths.
  Seen Look(size_t j) {
    const std::string id = IdAt(j);
    if (const FollowedListings::Listed *known = followed_->Known(id)) return Classify(*known, j);
    // A folder on its path failed: so does it.
    if (const FollowedListings::Listed *failed = followed_->FailedOnPath(id))
      return failed->refused || IsPathRefusal(failed->result) ? Seen::kRefused : Seen::kFailed;
    return Classify(followed_->List(protocol_, id, Counterpart(j)->shown, false), j);
  }

  // P(j) (id) failed, and P(j - 1) (shower) lists the same and shows it:
  // asked again as any failed request. A failure that says the listing
  // could not be made stays untold however often it comes; another one
  // that comes again and again while the folder showing it lists is the
  // storage's word on that path.
  Settled Settle(const std::string &id, size_t j, const std::string &shower) {
    const FollowedListings::Listed *listed = followed_->Known(id);
    if (listed && (listed->refused || IsPathRefusal(listed->result))) return Settled::kRefused;
    for (int attempt = 1; attempt < run_.tries; ++attempt) {
      if (Stopped()) return Settled::kStopped;
      if (run_.pause) run_.pause();
      if (Stopped()) return Settled::kStopped;
      listed = &followed_->List(protocol_, id, Counterpart(j)->shown, !way_.byPath);
      if (listed->result == SUCCESS) return Settled::kListed;
      if (IsPathRefusal(listed->result)) return Settled::kRefused;
    }
    if (!listed) listed = &followed_->List(protocol_, id, Counterpart(j)->shown, !way_.byPath);
    if (listed->result == SUCCESS) return Settled::kListed;
    failure_ = listed->result;
    error_ = listed->error;
    if (!IsUnmadeListing(failure_) &&
        followed_->List(protocol_, shower, Counterpart(j - 1)->shown, !way_.byPath).result == SUCCESS) {
      followed_->MarkRefused(id);
      return Settled::kRefused;
    }
    return Settled::kUntold;
  }

  Reached Again(bool nextLeftOut) const {
    Reached reached;
    reached.kind = Reached::kAgain;
    reached.above = way_.above;
    reached.repeats = last_ / m_ + 1;
    reached.nextLeftOut = nextLeftOut;
    return reached;
  }

  Reached Untold(size_t j) const {
    Reached reached;
    reached.kind = Reached::kUntold;
    reached.above = way_.above;
    reached.untoldPath = PathAt(j);
    reached.result = failure_;
    reached.error = error_;
    return reached;
  }

  Reached JudgeByPath() {
    // A repetition judged before settles most judgements of its deeper
    // folders: a folder of the way known to list otherwise, or refused.
    std::string id = Folder()->record.id;
    for (size_t j = 1; j <= last_; ++j) {
      id = Below(id, way_.steps[(j - 1) % m_]);
      const FollowedListings::Listed *known = followed_->Known(id);
      if (!known) continue;
      const Seen seen = Classify(*known, j);
      if (seen == Seen::kOther || seen == Seen::kRefused) return Reached();
    }
    const Seen far = Look(last_);
    if (far == Seen::kSame || far == Seen::kSameButNext) return Again(far == Seen::kSameButNext);
    if (far != Seen::kFailed) return Reached();
    // The far folder could not be listed: where does the way stop listing
    // the same? P(lo) lists the same, P(hi) failed without the storage's word.
    size_t lo = 0, hi = last_;
    for (;;) {
      while (hi - lo > 1) {
        if (Stopped()) return Reached();
        const size_t mid = lo + (hi - lo) / 2;
        const Seen seen = Look(mid);
        if (seen == Seen::kSame)
          lo = mid;
        else if (seen == Seen::kFailed)
          hi = mid;
        else
          return Reached();
      }
      switch (Settle(IdAt(hi), hi, IdAt(lo))) {
        case Settled::kUntold:
          return Untold(hi);
        case Settled::kListed:
          break;
        default:
          return Reached();
      }
      const Seen seen = Classify(*followed_->Known(IdAt(hi)), hi);
      if (seen == Seen::kSameButNext || (seen == Seen::kSame && hi == last_))
        return Again(seen == Seen::kSameButNext);
      if (seen != Seen::kSame) return Reached();
      // Listed the same this time: the folders below it are asked again.
      lo = hi;
      hi = last_;
    }
  }

  // A storage of ids: each folder of the way found in the listing before.
  Reached JudgeByFollowing() {
    std::string shower = Folder()->record.id, id;
    for (const _FS_FILE_V2 &entry : listing_.entries)
      if (entry.IsFolder() && entry.filename == way_.nodes[0]->record.filename) id = entry.id;
    for (size_t j = 1; !id.empty(); ++j) {
      if (Stopped()) return Reached();
      const FollowedListings::Listed *listed = followed_->Known(id);
      if (!listed) listed = &followed_->List(protocol_, id, Counterpart(j)->shown, true);
      Seen seen = Classify(*listed, j);
      if (seen == Seen::kFailed) {
        switch (Settle(id, j, shower)) {
          case Settled::kUntold:
            return Untold(j);
          case Settled::kListed:
            listed = followed_->Known(id);
            seen = Classify(*listed, j);
            break;
          default:
            return Reached();
        }
      }
      if (seen == Seen::kSameButNext) return Again(true);
      if (seen != Seen::kSame) return Reached();
      if (j == last_) return Again(false);
      const std::string &next = Counterpart(j + 1)->record.filename;
      shower = id;
      id.clear();
      for (const auto &folder : listed->folders)
        if (folder.first == next) id = folder.second;
    }
    return Reached();
  }

  const Way &way_;
  const FolderListing &listing_;
  IProtocol_V2 &protocol_;
  FollowedListings *followed_;
  const JudgeRun &run_;
  const size_t m_;
  size_t last_ = 0;
  int failure_ = 0;
  std::string error_;
};

}  // namespace

Reached FolderReachedAgain(File *folder, const FolderListing &listing, IProtocol_V2 &protocol,
                           FollowedListings *followed, const JudgeRun &run) {
  if (!folder || !followed) return Reached();
  folder->shown = DigestOf(listing.entries);
  Reached untold;
  for (const File *above = ShownAbove(folder); above; above = ShownAbove(folder, above)) {
    if (run.stopped && run.stopped->load()) return Reached();
    Way way;
    if (!MakeWay(above, folder, listing, &way)) continue;
    const Reached reached = WayJudge(way, listing, protocol, followed, run).Judge();
    if (reached.kind == Reached::kAgain) return reached;
    if (reached.kind == Reached::kUntold && untold.kind == Reached::kNo) untold = reached;
  }
  return untold;
}
