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

bool IsAccessRefusal(int result) {
  return result == ACCESS_DENIED || result == NO_ACCESS || result == NO_PRIVILEGE;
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
                                                       const ListingDigest &expected, bool keepFolders,
                                                       bool keepEntries) {
  FolderListing listing;
  ReadFolder(protocol, id, &listing);
  ++made_;
  Listed &listed = listed_[id];
  const bool listedBefore = listed.result == SUCCESS;
  const ListingDigest shownBefore = listed.shown;
  listed = Listed();
  listed.result = listing.result;
  if (listing.result != SUCCESS) {
    listed.error = std::move(listing.error);
    return listed;
  }
  listed.shown = DigestOf(listing.entries);
  listed.confirmed = listedBefore && listed.shown.Matches(shownBefore);
  if (keepFolders)
    for (const _FS_FILE_V2 &entry : listing.entries)
      if (entry.IsFolder()) listed.folders.emplace_back(entry.filename, entry.id);
  if (keepEntries || !listed.shown.SameShape(expected)) listed.entries = std::move(listing.entries);
  return listed;
}

void FollowedListings::MarkRefused(const std::string &id) {
  auto known = listed_.find(id);
  if (known != listed_.end()) known->second.refused = true;
}

const File *ShownAbove(const File *folder, const File *after) {
  if (!folder || !folder->shown.known) return nullptr;
  for (const File *above = after ? after->parent : folder->parent; above; above = above->parent)
    if (above->shown.SameShape(folder->shown)) return above;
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
// the storage will not follow there). Something of `before` must still
// show: an empty folder lists as any folder of folders alone less them.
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
  if (!gone.count(next) || shown.empty()) return false;
  std::deque<_FS_FILE_V2> kept;
  for (const _FS_FILE_V2 &entry : before)
    if (!entry.IsFolder() || !gone.count(entry.filename)) kept.push_back(entry);
  return DigestOf(shown).SameShape(DigestOf(kept));
}

// The names of a path ("/a/b": 2).
size_t NamesIn(const std::string &path) {
  size_t names = 0;
  for (size_t at = 0; at < path.size();) {
    size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    names += end > at;
    at = end + 1;
  }
  return names;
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
                 way->nodes[i]->shown.SameShape(way->nodes[i + period]->shown);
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
// still list the same as far down as a link back would, or as far as the
// storage serves it?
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
    // Where ids are paths, none is asked for that no file system serves.
    if (way_.byPath)
      while (last_ >= m_ && IdAt(last_).size() > kLongestPlainPath) {
        last_ -= m_;
        bounded_ = true;
      }
    if (last_ < m_) return Reached();
    return way_.byPath ? JudgeByPath() : JudgeByFollowing();
  }

 private:
  using Listed = FollowedListings::Listed;
  enum class Seen { kSame, kOther, kRefused, kFailed };
  enum class Settled { kListed, kRefused, kUntold, kStopped };

  const File *Folder() const { return way_.nodes.back(); }
  // The folder of the way P(j) repeats.
  const File *Counterpart(size_t j) const { return way_.nodes[(j + m_ - 1) % m_]; }
  // The name of the way's folder below P(j).
  const std::string &NextName(size_t j) const { return way_.nodes[j % m_]->record.filename; }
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
  // The names of P(j)'s path as the storage holds it, as far as it is known
  // (below the walk's root where ids are no paths).
  size_t NamesAt(size_t j) const { return NamesIn(way_.byPath ? IdAt(j) : PathAt(j)); }

  Seen Classify(const Listed &listed, size_t j) const {
    if (listed.result != SUCCESS)
      return listed.refused || IsPathRefusal(listed.result) ? Seen::kRefused : Seen::kFailed;
    // The times aside: a storage may show a folder far down as it was when
    // it last read it there (a cache), and no plain tree repeats its way
    // as far as the far folder, whatever its times.
    return listed.shown.SameShape(Counterpart(j)->shown) ? Seen::kSame : Seen::kOther;
  }

  // P(j) (id) listed now, with its entries where it shows otherwise.
  const Listed &ListNow(const std::string &id, size_t j, bool keepEntries = false) {
    return followed_->List(protocol_, id, Counterpart(j)->shown, !way_.byPath, keepEntries);
  }

  // What P(j) shows, from what is known or listed now. A storage of paths.
  Seen Look(size_t j) {
    const std::string id = IdAt(j);
    if (const Listed *known = followed_->Known(id)) return Classify(*known, j);
    // A folder on its path failed: so does it.
    if (const Listed *failed = followed_->FailedOnPath(id))
      return failed->refused || IsPathRefusal(failed->result) ? Seen::kRefused : Seen::kFailed;
    return Classify(ListNow(id, j), j);
  }

  // P(j) (id) listed otherwise: asked once more before that stands, as a
  // cache or a file passing by can make one listing differ.
  Seen Confirm(const std::string &id, size_t j) {
    const Listed *listed = followed_->Known(id);
    if (listed && listed->confirmed) return Classify(*listed, j);
    return Classify(ListNow(id, j), j);
  }

  // The entries of the folder P(j) repeats: the folder judged's own, or
  // another folder of the way, listed whole now.
  const std::deque<_FS_FILE_V2> *CounterpartEntries(size_t j) {
    if (j % m_ == 0) return &listing_.entries;
    const File *node = Counterpart(j);
    const Listed &listed =
        followed_->List(protocol_, node->record.id, node->shown, !way_.byPath, true);
    return listed.result == SUCCESS && listed.shown.SameShape(node->shown) ? &listed.entries : nullptr;
  }

  // Whether P(j) (id) lists what the way would but for its next folder,
  // left out or shown as an empty file (a link the storage will not follow
  // there).
  bool LeavesOutNext(const std::string &id, size_t j) {
    const Listed *listed = followed_->Known(id);
    if (!listed || listed->result != SUCCESS) return false;
    if (listed->entries.empty()) listed = &ListNow(id, j, true);
    if (listed->result != SUCCESS || Classify(*listed, j) != Seen::kOther) return false;
    const std::deque<_FS_FILE_V2> now = listed->entries;
    const std::deque<_FS_FILE_V2> *before = CounterpartEntries(j);
    return before && ListsAllButFolders(now, *before, NextName(j));
  }

  // P(j) (id) failed, and P(j - 1) (shower) lists the same and shows it:
  // asked again as any failed request. A failure that says the listing
  // could not be made stays untold however often it comes; another one
  // that comes again and again while the folder showing it lists is the
  // storage's word on that path.
  Settled Settle(const std::string &id, size_t j, const std::string &shower) {
    const Listed *listed = followed_->Known(id);
    if (listed && (listed->refused || IsPathRefusal(listed->result))) return Settled::kRefused;
    for (int attempt = 1; attempt < run_.tries; ++attempt) {
      if (Stopped()) return Settled::kStopped;
      if (run_.pause) run_.pause();
      if (Stopped()) return Settled::kStopped;
      listed = &ListNow(id, j);
      if (listed->result == SUCCESS) return Settled::kListed;
      if (IsPathRefusal(listed->result)) return Settled::kRefused;
    }
    if (!listed) listed = &ListNow(id, j);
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

  // The way lists the same down to P(j - 1), and the storage stops serving
  // it at P(j) (id), a path as deep as its link limit.
  Reached AtLinkLimit(const std::string &id, size_t j, bool nextLeftOut) const {
    Reached reached = Again(nextLeftOut);
    reached.atLinkLimit = true;
    reached.folders = m_ + j - (nextLeftOut ? 0 : 1);
    reached.repeats = reached.folders / m_;
    reached.limitNames = NamesAt(j);
    reached.limitPath = PathAt(j);
    if (!nextLeftOut)
      if (const Listed *listed = followed_->Known(id)) {
        reached.result = listed->result;
        reached.error = listed->error;
      }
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

  // What P(j) (id) is, P(j - 1) (shower) listing the same and showing it:
  // `seen` so far. Settles a failure and confirms another listing first.
  // kSame: it lists the same after all. Otherwise the way ends there: a
  // link back where that is the storage's word for one (its link limit, or
  // the far folder leaving the next out), else a plain tree's own end.
  struct Told {
    bool same = false;
    Reached reached;
  };
  Told TellAt(const std::string &id, size_t j, const std::string &shower, Seen seen) {
    Told told;
    if (seen == Seen::kFailed) {
      switch (Settle(id, j, shower)) {
        case Settled::kUntold:
          told.reached = Untold(j);
          return told;
        case Settled::kListed:
          seen = Classify(*followed_->Known(id), j);
          break;
        case Settled::kRefused:
          seen = Seen::kRefused;
          break;
        default:
          return told;
      }
    }
    if (seen == Seen::kOther) seen = Confirm(id, j);
    if (seen == Seen::kSame) {
      told.same = true;
      return told;
    }
    const bool far = j == last_ && !bounded_;
    const bool deep = NamesAt(j) >= kNamesAtLinkLimit;
    if (seen == Seen::kOther) {
      if ((far || deep) && LeavesOutNext(id, j)) told.reached = far ? Again(true) : AtLinkLimit(id, j, true);
      return told;
    }
    // Refused, or failing again and again while the folder showing it lists.
    if (seen == Seen::kRefused && deep) {
      if (!followed_->Known(id)) ListNow(id, j);
      const Listed *listed = followed_->Known(id);
      if (listed && listed->result != SUCCESS && !IsAccessRefusal(listed->result) &&
          !IsUnmadeListing(listed->result))
        told.reached = AtLinkLimit(id, j, false);
    }
    return told;
  }

  // Draws lo and hi together by what is known of the folders between: the
  // first one known not to list the same, and the last one before it known
  // to. A storage of paths.
  void Narrow(size_t *lo, size_t *hi) const {
    std::string id = Folder()->record.id;
    for (size_t j = 1; j < *hi; ++j) {
      id = Below(id, way_.steps[(j - 1) % m_]);
      const Listed *known = followed_->Known(id);
      if (!known) continue;
      if (Classify(*known, j) == Seen::kSame)
        *lo = j;
      else
        *hi = j;
    }
  }

  Reached JudgeByPath() {
    const std::string farId = IdAt(last_);
    Seen far = Look(last_);
    if (far == Seen::kOther) far = Confirm(farId, last_);
    if (far == Seen::kSame) return Again(false);
    if (far == Seen::kOther) {
      // Served, and listing otherwise: the tree ends before it.
      if (!bounded_ && LeavesOutNext(farId, last_)) return Again(true);
      return Reached();
    }
    // Refused where no link limit can be: a plain tree ends before it.
    if (far == Seen::kRefused && NamesAt(last_) < kNamesAtLinkLimit) return Reached();
    // Where does the way stop listing the same? P(lo) lists the same, P(hi)
    // is not known to. What earlier judgements listed narrows it first.
    size_t lo = 0, hi = last_;
    Narrow(&lo, &hi);
    for (;;) {
      while (hi - lo > 1) {
        if (Stopped()) return Reached();
        const size_t mid = lo + (hi - lo) / 2;
        if (Look(mid) == Seen::kSame)
          lo = mid;
        else
          hi = mid;
      }
      if (Stopped()) return Reached();
      const std::string id = IdAt(hi);
      const Listed *known = followed_->Known(id);
      const Seen seen = Classify(known ? *known : ListNow(id, hi), hi);
      const Told told = TellAt(id, hi, IdAt(lo), seen);
      if (!told.same) return told.reached;
      if (hi == last_) return Again(false);
      // Listed the same this time: the folders below it are asked again.
      lo = hi;
      hi = last_;
    }
  }

  // A storage of ids: each folder of the way found in the listing before.
  Reached JudgeByFollowing() {
    std::string shower = Folder()->record.id, id;
    for (const _FS_FILE_V2 &entry : listing_.entries)
      if (entry.IsFolder() && entry.filename == NextName(0)) id = entry.id;
    for (size_t j = 1; !id.empty(); ++j) {
      if (Stopped()) return Reached();
      const Listed *listed = followed_->Known(id);
      if (!listed) listed = &ListNow(id, j);
      const Seen seen = Classify(*listed, j);
      if (seen != Seen::kSame) {
        const Told told = TellAt(id, j, shower, seen);
        if (!told.same) return told.reached;
      }
      if (j == last_) return Again(false);
      listed = followed_->Known(id);
      const std::string &next = NextName(j);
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
  bool bounded_ = false;  // last_ drawn in by the longest path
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
