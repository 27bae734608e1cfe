// Where the links of a listing lead: asked of the server for the links
// alone, so a folder without links costs nothing more.
#include <cstdlib>

#include "common/http/failure_text.h"
#include "common/iso_time.h"
#include "common/write_log.h"
#include "plugins/frame/frame_log.h"
#include "plugins/ftp/ftp_protocol.h"
#include "plugins/ftp/listing/mlsx_facts.h"
#include "plugins/ftp/server_path.h"
#include "plugins/ftp/server_word.h"

namespace ftp {

void Protocol::ResolveLinks(const std::string &folder, std::vector<_FS_FILE_V2> *records,
                            const ListingLinks &links, const std::string *wanted,
                            std::map<const _FS_FILE_V2 *, UnnamedWhy> *unfollowed) {
  if (links.links.empty()) return;
  // What the server answers these questions is no reason of the listing's.
  const std::string pending = PendingFailureText();
  for (const ListedLink &link : links.links) {
    if (link.index >= records->size()) continue;
    _FS_FILE_V2 &record = (*records)[link.index];
    if (record.filename.empty() || record.filename == "." || record.filename == "..") continue;
    if (wanted && record.filename != *wanted) continue;
    const LinkEnd end =
        IsSftp(settings_) ? SftpLinkEnd(folder, &record) : FtpLinkEnd(folder, links, link, &record);
    if (end != LinkEnd::kNowhere && end != LinkEnd::kLoop && end != LinkEnd::kUnchecked) continue;
    // Handed on as a file no operation reads, so its row says why.
    record.attr = FS_ATTR_FILE;
    record.size = 0;
    (*unfollowed)[&record] = end == LinkEnd::kLoop        ? kLinkLeadsBack
                             : end == LinkEnd::kUnchecked ? kLinkUnchecked
                                                          : kLinkLeadsNowhere;
    WriteLog(FrameLogger(), LOG_WARNING, "[PROTOCOL  ] %s link not followed: [%s] in [%s] %s",
             "Protocol::_GetFileList", record.filename.c_str(), folder.c_str(),
             end == LinkEnd::kLoop        ? "leads back into its own path"
             : end == LinkEnd::kUnchecked ? "the server gave no answer on where it leads"
                                          : "leads nowhere");
  }
  NoteFailureText(pending);
}

LinkEnd Protocol::FtpLinkEnd(const std::string &folder, const ListingLinks &links,
                             const ListedLink &link, _FS_FILE_V2 *record) {
  const std::string id = ChildId(folder, record->filename);
  // A file answers SIZE (and MDTM) through the link.
  _FS_FILE_V2 file;
  file.id = id;
  bool isFile = false;
  // A look that got no word (asked again already) tells nothing either way.
  bool answered = true;
  if (NameSafely(CommandPath(settings_, id)).form == NamedPath::kWhole) {
    const int info = FtpGetInfo(id, &file);
    isFile = info == SUCCESS;
    answered = info == SUCCESS || info == FILE_NOT_FOUND;
  } else {
    std::string reply;
    if (AskAbout(id, "SIZE", &reply, &answered) && reply.compare(0, 4, "213 ") == 0) {
      isFile = true;
      file.size = std::atoll(reply.c_str() + 4);
      ModifiedFromFolder(id, &file);
    }
  }
  if (!answered) return LinkEnd::kUnchecked;
  if (isFile) {
    record->attr = FS_ATTR_FILE;
    record->size = file.size;
    // The listed time is the link's own; the file's is what comes down.
    if (!file.modtime.empty() && file.modtime != UnixToIsoTime(-1)) {
      record->modtime = file.modtime;
      record->lasttime = file.lasttime;
      record->crtime = file.crtime;
    }
    return LinkEnd::kFile;
  }
  // A folder is one the server changes into.
  std::string here, there, unique;
  if (!ChangesIntoLink(folder, record->filename, &here, &there, &unique, &answered))
    return answered ? LinkEnd::kNowhere : LinkEnd::kUnchecked;
  // A server that answers PWD with the path it was given, links and all
  // (the link's folder as the link's own path below the folder), tells
  // nothing of where a link leads: that is what the link's text says, from
  // where the walk knows its folder to be on disk.
  if (NamesPathThroughLink(here, there, record->filename)) {
    here = WalkedPath(folder, here);
    // An absolute text names a path of the server's disk, which is a path
    // of the server's own only where the server changes into it (a server
    // serving one folder of its disk as "/" does not). Where the link's
    // end is so untold, or its folder's place is, the link is walked as
    // the folder it shows, and so is every folder below it: the host's
    // guess from listings stops a walk that would never end.
    const bool absolute = !link.target.empty() && link.target[0] == '/';
    bool changesInto = false;
    if (absolute && !here.empty()) {
      changesInto = ServerChangesInto(link.target, &answered);
      if (!answered) return LinkEnd::kUnchecked;
    }
    if (here.empty() || (absolute && !changesInto)) {
      NoteUntoldFolder(id);
      record->attr = FS_ATTR_FOLDER;
      record->size = 0;
      return LinkEnd::kFolder;
    }
    const std::string end = LinkDestination(here, link.target);
    if (!end.empty()) there = end;
  }
  // Back into its own path: the server's folder of the link holds the
  // folder it is listed in (servers that answer PWD with the folder on
  // disk), the link's own text says so, or the "unique" fact of the folder
  // it leads to (MLST from within it; else the link's in MLSD, which some
  // servers give of what it leads to) is that of the folder or of one above.
  // A folder the walk came through, by the path the server gave of it or its
  // fact, is as much its path as a folder that holds it.
  const std::string destination = LinkDestination(here, link.target);
  const std::string targetUnique = unique.empty() ? link.unique : unique;
  NoteFolderFacts(folder, here, std::string());
  if (FolderHolds(there, here) || (!destination.empty() && FolderHolds(destination, here)) ||
      UniqueOnOwnPath(folder, links, targetUnique) ||
      LeadsBackOnWalk(folder, there, targetUnique))
    return LinkEnd::kLoop;
  // The walk goes on into it: what it is, for the links below it.
  NoteFolderFacts(id, there, unique);
  record->attr = FS_ATTR_FOLDER;
  record->size = 0;
  return LinkEnd::kFolder;
}

namespace {

// The "unique" fact of the MLST answer among `replies` ("" when none).
std::string MlstUnique(const std::string &replies) {
  // The facts come on a line of their own, led by a blank (as do the
  // features of a FEAT answer on a fresh connection).
  for (const std::string &line : ReplyLines(replies)) {
    if (line.size() < 2 || line[0] != ' ') continue;
    const std::string_view unique = MlsxFact(std::string_view(line).substr(1), "unique");
    if (!unique.empty()) return std::string(unique);
  }
  return std::string();
}

}  // namespace

bool Protocol::ChangesIntoLink(const std::string &folder, const std::string &name,
                               std::string *here, std::string *there, std::string *unique,
                               bool *answered) {
  *answered = true;
  const NamedPath where = NameSafely(CommandPath(settings_, folder));
  const NamedPath link = NameSafely(name);
  if (where.form == NamedPath::kUnsafe || link.form != NamedPath::kWhole) return false;
  std::vector<std::string> commands;
  if (where.form == NamedPath::kFromFolder) {
    commands.push_back("CWD " + where.folder);
    commands.push_back("CWD " + where.name);
  } else if (!where.whole.empty()) {
    commands.push_back("CWD " + where.whole);
  }
  commands.push_back("PWD");
  commands.push_back("CWD " + link.whole);
  commands.push_back("PWD");
  // The folder's own fact, from within it (a server may give a link's own
  // in listings); a server that refuses MLST there still changed into it
  // ("*": libcurl goes on past a refusal).
  const auto pool = Pool();
  if (pool && pool->Mlst()) commands.push_back("*MLST");
  std::string replies;
  // The connection is left in another folder: it goes afterwards.
  const CURLcode code = RunCommands(commands, nullptr, false, true, &replies, true);
  if (code != CURLE_OK) {
    *answered = IsServersWord(code);
    return false;
  }
  const std::vector<std::string> paths = PwdReplyPaths(replies);
  if (paths.size() < 2) return false;
  *here = paths[paths.size() - 2];
  *there = paths.back();
  *unique = MlstUnique(replies);
  return true;
}

bool Protocol::ServerChangesInto(const std::string &path, bool *answered) {
  *answered = true;
  const NamedPath named = NameSafely(path);
  if (named.form != NamedPath::kWhole || named.whole.empty()) return false;
  // The connection is left in another folder: it goes afterwards.
  const CURLcode code = RunCommands({"CWD " + named.whole}, nullptr, false, true, nullptr, true);
  *answered = IsServersWord(code);
  return code == CURLE_OK;
}

void Protocol::NoteUntoldFolder(const std::string &folder) {
  const std::string path = CommandPath(settings_, IsRootId(folder) ? std::string() : folder);
  std::lock_guard<std::mutex> lock(linksMutex_);
  folderReals_[path].clear();
}

bool Protocol::UniqueOnOwnPath(const std::string &folder, const ListingLinks &links,
                               const std::string &unique) {
  if (unique.empty()) return false;
  if (unique == links.ownUnique || unique == links.parentUnique) return true;
  const auto pool = Pool();
  if (!pool || !pool->Mlst()) return false;
  // The folders above by the walk's way (ids), each fact asked once where no
  // listing told it: the "pdir" line names the parent on disk, which is not
  // the walk's parent where the walk came through a link.
  std::string above = folder;
  while (!IsRootId(above)) {
    above = ParentId(above);
    if (FolderUnique(CommandPath(settings_, above)) == unique) return true;
  }
  return false;
}

void Protocol::NoteFolderFacts(const std::string &folder, const std::string &real,
                               const std::string &unique) {
  if (real.empty() && unique.empty()) return;
  const std::string path = CommandPath(settings_, IsRootId(folder) ? std::string() : folder);
  std::lock_guard<std::mutex> lock(linksMutex_);
  if (!real.empty()) folderReals_[path] = real;
  if (!unique.empty()) folderUniques_[path] = unique;
}

bool Protocol::LeadsBackOnWalk(const std::string &folder, const std::string &end,
                               const std::string &unique) {
  if (end.empty() && unique.empty()) return false;
  std::lock_guard<std::mutex> lock(linksMutex_);
  // Up to the top, and on above it by the root path's names (a folder that
  // holds the top holds every folder of the walk).
  for (std::string on = IsRootId(folder) ? std::string() : folder;; on = FolderAbove(on)) {
    const std::string path = CommandPath(settings_, on);
    const auto real = folderReals_.find(path);
    if (!end.empty() && real != folderReals_.end() && FolderHolds(end, real->second)) return true;
    const auto known = folderUniques_.find(path);
    if (!unique.empty() && known != folderUniques_.end() && known->second == unique) return true;
    if (!HasFolderAbove(settings_, on)) return false;
  }
}

std::string Protocol::WalkedPath(const std::string &folder, const std::string &told) {
  std::lock_guard<std::mutex> lock(linksMutex_);
  std::string below;  // the names from the nearest folder known on the way
  for (std::string on = IsRootId(folder) ? std::string() : folder;; on = ParentId(on)) {
    const auto real = folderReals_.find(CommandPath(settings_, on));
    if (real != folderReals_.end()) {
      // Below a folder whose place is untold, every place is.
      if (real->second.empty()) return std::string();
      if (below.empty()) return real->second;
      const std::string &known = real->second;
      return (!known.empty() && known.back() == '/' ? known.substr(0, known.size() - 1) : known) +
             below;
    }
    if (IsRootId(on)) return told;
    below = "/" + LastName(on) + below;
  }
}

void Protocol::LearnFactsOnWay(const std::string &folder) {
  // Each folder from `folder` up to the login folder: those the host came
  // through below the top were told by the listings above them, the top
  // and the folders holding it by none. A server that does not tell one
  // is asked no more.
  for (std::string on = IsRootId(folder) ? std::string() : folder;; on = FolderAbove(on)) {
    const std::string path = CommandPath(settings_, on);
    {
      std::lock_guard<std::mutex> lock(linksMutex_);
      if (factsUntold_) return;
      if (folderUniques_.count(path)) {
        if (!HasFolderAbove(settings_, on)) return;
        continue;
      }
    }
    NoteServersWord(true);
    if (FolderUnique(path).empty()) {
      // A server that gave no word has told nothing: asked again later.
      if (!LastRequestAnswered()) return;
      std::lock_guard<std::mutex> lock(linksMutex_);
      factsUntold_ = true;
      return;
    }
    if (!HasFolderAbove(settings_, on)) return;
  }
}

void Protocol::JudgeListedFolders(const std::string &folder, std::vector<_FS_FILE_V2> *records,
                                  const ListingLinks &links,
                                  std::map<const _FS_FILE_V2 *, UnnamedWhy> *unfollowed) {
  // A listing that does not say which folder it is (no "cdir" line) tells
  // neither the top's fact nor those of the folders holding it, which a
  // folder entry may lead to as a link the server shows as that folder:
  // asked once each, where folder entries carry facts to compare.
  if (!links.folders.empty() && links.ownUnique.empty()) LearnFactsOnWay(folder);
  for (const auto &[index, unique] : links.folders) {
    if (index >= records->size()) continue;
    _FS_FILE_V2 &record = (*records)[index];
    if (record.filename.empty() || record.filename == "." || record.filename == "..") continue;
    const std::string id = ChildId(folder, record.filename);
    if (!LeadsBackOnWalk(folder, std::string(), unique)) {
      NoteFolderFacts(id, std::string(), unique);
      continue;
    }
    // Handed on as a file no operation reads, so its row says why.
    record.attr = FS_ATTR_FILE;
    record.size = 0;
    (*unfollowed)[&record] = kLinkLeadsBack;
    WriteLog(FrameLogger(), LOG_WARNING,
             "[PROTOCOL  ] %s folder not walked again: [%s] in [%s] is a folder the walk is "
             "already inside",
             "Protocol::_GetFileList", record.filename.c_str(), folder.c_str());
  }
}

std::string Protocol::FolderUnique(const std::string &path) {
  {
    std::lock_guard<std::mutex> lock(linksMutex_);
    const auto known = folderUniques_.find(path);
    if (known != folderUniques_.end()) return known->second;
  }
  const NamedPath named = NameSafely(path);
  if (named.form != NamedPath::kWhole) return std::string();
  std::string replies;
  if (RunCommands({named.whole.empty() ? "MLST" : "MLST " + named.whole}, nullptr, false, false,
                  &replies, true) != CURLE_OK)
    return std::string();
  const std::string unique = MlstUnique(replies);
  std::lock_guard<std::mutex> lock(linksMutex_);
  folderUniques_[path] = unique;
  return unique;
}

void Protocol::KeepLinkNames(const std::string &folder, const std::vector<_FS_FILE_V2> &records,
                             const ListingLinks &links) {
  std::set<std::string> names;
  for (const ListedLink &link : links.links)
    if (link.index < records.size()) names.insert(records[link.index].filename);
  std::lock_guard<std::mutex> lock(linksMutex_);
  if (names.empty())
    folderLinks_.erase(FolderKey(folder));
  else
    folderLinks_[FolderKey(folder)] = std::move(names);
}

bool Protocol::IsListedLink(const std::string &folder, const std::string &name) {
  std::lock_guard<std::mutex> lock(linksMutex_);
  const auto found = folderLinks_.find(FolderKey(folder));
  return found != folderLinks_.end() && found->second.count(name) > 0;
}

bool Protocol::NamesLink(const std::string &folder, const std::string &name, bool *told) {
  *told = true;
  if (IsListedLink(folder, name)) return true;
  // A LIST or SFTP listing shows every link as one; MLSD may show it as what
  // it leads to, or leave it out where it leads nowhere: a LIST tells.
  if (IsSftp(settings_) || !ListsWithMlsd(folder)) return false;
  const std::string pending = PendingFailureText();
  ListingAnswer answer;
  std::vector<_FS_FILE_V2> records;
  ListingLinks links;
  const bool listed = ReadDir(folder, false, &answer) == SUCCESS;
  if (listed) ReadListingLines(folder, answer, &records, &links);
  NoteFailureText(pending);
  if (!listed) {
    *told = false;
    return false;
  }
  for (const ListedLink &link : links.links)
    if (link.index < records.size() && records[link.index].filename == name) return true;
  return false;
}

LinkEnd Protocol::SftpLinkEnd(const std::string &folder, _FS_FILE_V2 *record) {
  const std::string id = ChildId(folder, record->filename);
  // The stat follows the link: it fails for one that leads nowhere.
  _FS_FILE_V2 target;
  bool answered = true;
  if (SftpStat(id, &target, &answered) != SUCCESS)
    return answered ? LinkEnd::kNowhere : LinkEnd::kUnchecked;
  record->attr = target.attr;
  record->size = target.size;
  record->modtime = target.modtime;
  record->lasttime = target.lasttime;
  record->crtime = target.crtime;
  if (!target.IsFolder()) return LinkEnd::kFile;
  // The server's canonical paths, links resolved: the link's holds the
  // folder's when it leads back into its own path.
  std::shared_ptr<ConnectionPool> pool;
  auto connection = Lend(&pool);
  SshStatSession *session = connection ? connection->StatSession() : nullptr;
  std::string here, there;
  const bool told = session && session->RealPath(CommandPath(settings_, folder), &here) == SUCCESS &&
                    session->RealPath(CommandPath(settings_, id), &there) == SUCCESS;
  if (told) pool->Release(connection);
  record->size = 0;
  // A session that dropped told nothing: the link is no folder on a guess.
  if (!told && !(session && session->Answered())) return LinkEnd::kUnchecked;
  if (!told) {
    WriteLog(FrameLogger(), LOG_WARNING, "[PROTOCOL  ] %s id: [%s] , where the link leads is not told",
             "Protocol::sftp_stat", id.c_str());
    return LinkEnd::kFolder;
  }
  // A folder the walk came through is as much its path as one that holds it.
  NoteFolderFacts(folder, here, std::string());
  if (FolderHolds(there, here) || LeadsBackOnWalk(folder, there, std::string()))
    return LinkEnd::kLoop;
  NoteFolderFacts(id, there, std::string());
  return LinkEnd::kFolder;
}

}  // namespace ftp
