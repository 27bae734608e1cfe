// Listing a folder: MLSD or libcurl's own listing, each line read into a
// file record by the listing readers.
#include <map>
#include <set>
#include <regex>

#include "common/aerror.h"
#include "common/guarded_call.h"
#include "common/http/failure_text.h"
#include "common/iso_time.h"
#include "common/text.h"
#include "common/write_log.h"
#include "plugins/ftp/command_channel.h"
#include "plugins/ftp/command_text.h"
#include "plugins/ftp/glob_safe_path.h"
#include "plugins/ftp/ftp_protocol.h"
#include "plugins/ftp/listing/dos_list.h"
#include "plugins/ftp/listing/list_line.h"
#include "plugins/ftp/listing/mlsx_facts.h"
#include "plugins/ftp/listed_links.h"
#include "plugins/ftp/self_entries.h"
#include "plugins/frame/frame_log.h"
#include "plugins/ftp/server_path.h"
#include "plugins/ftp/server_word.h"
#include "plugins/ftp/temporary_names.h"

namespace ftp {

int Protocol::GetFileList(const char *id, IFileList *list, char **extra) {
  return WithFailureText(extra, [&] {
    if (extra) *extra = nullptr;
    const std::string folder = id ? id : "";
    if (Refuses("Protocol::_GetFileList", folder, PathRefusal(folder, IsSftp(settings_)), extra))
      return static_cast<int>(INVALID_NAME);
    return ListFolder(ServerId(folder), list, nullptr, nullptr, nullptr, true);
  });
}

CURLcode Protocol::FetchListing(const std::string &id, ListCommand command,
                                ListingAnswer *answer, bool fromWithin) {
  answer->command = command;
  answer->text.clear();
  answer->lastReply.clear();
  answer->fromWithin = false;
  answer->enterRefused = false;
  const std::string path = CommandPath(settings_, id);
  // Many servers read LIST's argument as a pattern ("br [1]" lists "br 1",
  // or nothing) or a leading "-" as options, and some hand it to "ls",
  // which lists "a b" as the two folders "a" and "b": such a folder is
  // changed into and listed without an argument. libcurl changes back
  // before the next command that names a path.
  const bool changedInto = command != ListCommand::kMlsd && (fromWithin || ListedFromWithin(path));
  // The change, like MLSD's argument, names the folder's whole path, which
  // must reach a server that expands paths holding "~" as it stands (proftpd
  // reads "MLSD ~/x" as the login folder's "x").
  const NamedPath named = NameSafely(path);
  if ((changedInto || command == ListCommand::kMlsd) && named.form != NamedPath::kWhole) {
    NoteFailureText(GlobUnsafeReason(path));
    return CURLE_URL_MALFORMAT;
  }
  std::shared_ptr<ConnectionPool> pool;
  auto connection = Lend(&pool);
  if (!connection) return CURLE_FAILED_INIT;
  CURL *h = connection->Handle();
  CURLcode code;
  std::string request;
  std::string url;
  std::string replies;
  {
    OptionReset reset(*connection);
    if (command == ListCommand::kMlsd) {
      // The login folder (the empty path) is the folder the session is in.
      request = named.whole.empty() ? "MLSD" : "MLSD " + named.whole;
    } else {
      // libcurl lists the folder URL, naming its path after the command.
      url = ItemUrl(settings_, id);
      if (changedInto && named.whole != path) {
        // "./~name": libcurl would take the "./" away.
        url = CommandPathUrl(settings_, named.whole);
        curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
      }
      if (url.empty() || url.back() != '/') url += '/';
      curl_easy_setopt(h, CURLOPT_URL, url.c_str());
      answer->fromWithin = changedInto;
      if (changedInto)
        curl_easy_setopt(h, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_SINGLECWD));
      if (command == ListCommand::kListAll) request = "LIST -a";
    }
    if (!request.empty()) curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.c_str());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, CollectBytes);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, static_cast<void *>(&answer->text));
    // The server's replies: the last one says how the listing ended.
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, CollectBytes);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, static_cast<void *>(&replies));
    code = RunWithRetries(
        *connection,
        [&](CURLcode c) {
          // A refused "LIST -a" is asked again without the option.
          if (command == ListCommand::kListAll && c == CURLE_FTP_COULDNT_RETR_FILE) return;
          WriteLog(FrameLogger(), LOG_ERROR, "[PROTOCOL  ] %s id: [%s] , exec error: [%d]",
                   "Protocol::read_dir", id.c_str(), static_cast<int>(c));
        },
        [&] {
          answer->text.clear();
          replies.clear();
        });
  }
  answer->lastReply = LastReplyLine(replies);
  if (changedInto && code == CURLE_REMOTE_ACCESS_DENIED) {
    // The folder cannot be entered: the server's own words say why.
    answer->enterRefused = true;
    std::string why = "the server will not change into it";
    if (!answer->lastReply.empty()) why += " (" + answer->lastReply + ")";
    NoteFailureText(UnreadFolderReason(why));
  }
  // libcurl goes back only where the server said the session started (PWD);
  // without that, a connection left in the folder would misdirect the next
  // command that names a path, so it goes.
  char *start = nullptr;
  if (changedInto && (curl_easy_getinfo(h, CURLINFO_FTP_ENTRY_PATH, &start) != CURLE_OK || !start))
    return code;
  // A refused listing command leaves the connection usable (Release settles it).
  if (code == CURLE_OK || code == CURLE_FTP_COULDNT_RETR_FILE) pool->Release(connection);
  return code;
}

bool Protocol::ListsWithMlsd(const std::string &id) const {
  const auto pool = Pool();
  return pool && pool->Mlst() && id.find('[') == std::string::npos;
}

int Protocol::ReadDir(const std::string &id, bool mlsd, ListingAnswer *answer, bool fromWithin) {
  if (!Pool()) return FAILED;
  if (mlsd) return FetchListing(id, ListCommand::kMlsd, answer) == CURLE_OK ? SUCCESS : FAILED;
  if (listAll_.load() == kListAllRefused)
    return FetchListing(id, ListCommand::kList, answer, fromWithin) == CURLE_OK ? SUCCESS : FAILED;
  // Many servers leave names beginning with "." out of a plain LIST unless
  // asked with "-a". A server that refuses the option, or answers it with
  // nothing where a plain LIST finds entries, is listed plainly from then on.
  ListingAnswer all;
  const CURLcode withAll = FetchListing(id, ListCommand::kListAll, &all, fromWithin);
  if (withAll == CURLE_OK && (!all.text.empty() || listAll_.load() == kListAllTaken)) {
    listAll_ = kListAllTaken;
    *answer = std::move(all);
    return SUCCESS;
  }
  if (withAll != CURLE_OK && withAll != CURLE_FTP_COULDNT_RETR_FILE) {
    *answer = std::move(all);
    return FAILED;
  }
  if (FetchListing(id, ListCommand::kList, answer, fromWithin) != CURLE_OK) return FAILED;
  if (withAll != CURLE_OK || !answer->text.empty()) {
    WriteLog(FrameLogger(), LOG_WARNING, "[PROTOCOL  ] %s the server does not take LIST -a",
             "Protocol::read_dir");
    listAll_ = kListAllRefused;
  }
  return SUCCESS;
}

bool Protocol::ApplyListLine(const std::string &line, _FS_FILE_V2 *record, bool *isLink,
                             std::string *linkTarget) {
  ListLineRecord parsed;
  if (!ParseListLine(line, &parsed) || parsed.name.empty()) return false;
  if (isLink) *isLink = line[0] == 'l';
  if (linkTarget) *linkTarget = std::string(parsed.linkTarget);
  // The name is taken whole: a ";" belongs to it in every form but VMS,
  // whose reader already leaves the version out.
  record->filename = std::string(parsed.name);
  record->size = parsed.sizeKind == 1 ? parsed.size : 0;
  record->attr = parsed.tryFolder ? FS_ATTR_FOLDER : FS_ATTR_FILE;
  if (record->attr == FS_ATTR_FOLDER) record->size = 0;  // a folder's block count is no size
  const int64_t seconds = parsed.timeKind != LIST_TIME_UNKNOWN ? parsed.time : 0;
  record->lasttime = UnixToIsoTime(seconds);
  record->crtime = record->lasttime;
  record->modtime = record->crtime;
  return true;
}

std::string Protocol::OwnName(const std::string &id) const {
  std::string path = CommandPath(settings_, id);
  while (!path.empty() && path.back() == '/') path.pop_back();
  return LastName(path);
}

int Protocol::ParseListing(const std::string &id, std::vector<_FS_FILE_V2> *records,
                           ListingLinks *links) {
  const bool mlsd = ListsWithMlsd(id);
  ListingAnswer answer;
  if (ReadDir(id, mlsd, &answer) != SUCCESS) {
    if (!LastRequestAnswered()) return FailedLookUpResult();
    return answer.enterRefused && IsGone(id) ? FILE_NOT_FOUND : FAILED;
  }
  ReadListingLines(id, answer, records, links);
  if (IsOwnLineOnly(answer, *records, OwnName(id))) {
    // The folder's own line (or a link's, where the folder is reached
    // through one), or a folder holding only one of its name: asked again
    // from within, where a folder the server cannot read is refused or
    // listed without a line. An ordinary folder never gets here.
    records->clear();
    if (links) *links = ListingLinks();
    if (ReadDir(id, mlsd, &answer, true) != SUCCESS) return FailedLookUpResult();
    ReadListingLines(id, answer, records, links);
  }
  if (records->empty()) return JudgeEmptyListing(id, answer);
  selfEntries_.Note(answer.command, *records);
  return SUCCESS;
}

void Protocol::ReadListingLines(const std::string &id, const ListingAnswer &answer,
                                std::vector<_FS_FILE_V2> *records, ListingLinks *links) {
  const char *operation = "Protocol::_GetFileList";
  const std::string &text = answer.text;
  if (text.empty()) return;
  WriteLog(FrameLogger(), LOG_DEBUG, "[PROTOCOL  ] %s id: [%s] , dir data : [%s] ", operation,
           id.c_str(), text.c_str());
  const bool mlsd = answer.command == ListCommand::kMlsd;
  static const std::regex lineBreak("\n");
  // A name holding a line break, which many servers list as it is, goes on
  // in the line after its entry's: such a line, one no reader understands,
  // is kept beside the entry above it. libcurl reads every listing as text
  // and turns each CR that does not end a line into LF, so a name ending in
  // CR ("docs\r\r\n") reaches us as its entry's line and an empty one:
  // the empty line is kept too.
  const size_t first = records->size();
  constexpr size_t kNone = static_cast<size_t>(-1);
  size_t previous = kNone;
  std::map<size_t, std::string> rests;
  std::vector<std::string> lines = RegexSplit(text, lineBreak);
  for (std::string &line : lines)
    if (!line.empty() && line.back() == '\r') line.pop_back();
  // One line read as an entry: whether a reader understood it; *header
  // when it is the header of the DOS form, which names no entry.
  auto readLine = [&](const std::string &line, _FS_FILE_V2 *record, bool *isLink,
                      std::string *linkTarget, std::string *unique, bool *header) {
    *header = false;
    if (mlsd) {
      ParseMlsxFacts(line, record);
      // A folder's "sizd" (pure-ftpd's block size of it) is no size either.
      if (record->IsFolder()) record->size = 0;
      // Facts are "name=value": text without one is no MLSD line.
      const size_t blank = line.find(' ');
      if (record->filename.empty() || line.find('=') >= blank) return false;
      if (links) {
        const std::string_view type = MlsxFact(line, "type");
        *unique = std::string(MlsxFact(line, "unique"));
        *isLink = IsMlsxLinkType(type, linkTarget);
      }
      return true;
    }
    if (dosMode_.load()) return ParseDosListLine(line, record);
    if (ApplyListLine(line, record, isLink, linkTarget)) return true;
    *header = IsListHeaderLine(line);
    return false;
  };
  // Whether a line reads as an entry of its own: one with a name, or one
  // that ends where a name beginning with a line break begins.
  auto entryOfItsOwn = [&](const std::string &line) {
    _FS_FILE_V2 record;
    bool isLink = false, header = false;
    std::string linkTarget, unique;
    if (readLine(line, &record, &isLink, &linkTarget, &unique, &header))
      return !record.filename.empty();
    if (header || line.empty() || line.back() != ' ') return false;
    return readLine(line + "\n", &record, &isLink, &linkTarget, &unique, &header) &&
           !record.filename.empty() && record.filename[0] == '\n';
  };
  for (size_t at = 0; at < lines.size(); ++at) {
    const std::string &line = lines[at];
    _FS_FILE_V2 record;
    bool isLink = false, header = false;
    std::string linkTarget, unique;
    bool understood = readLine(line, &record, &isLink, &linkTarget, &unique, &header);
    if (!understood && !header && !line.empty() && line.back() == ' ') {
      // An entry line that ends where its name begins: the name begins with
      // a line break (a name of a CR or an LF alone reaches us so, followed
      // by an empty line), and its rest is the next line, unless that line
      // is an entry of its own: a server that ends its lines with LF alone
      // sends a name of a CR as its line's end, and the next entry follows.
      // Taken whole, the name is one no command can carry.
      const bool restIsEntry = at + 1 < lines.size() && entryOfItsOwn(lines[at + 1]);
      const bool restTaken = at + 1 < lines.size() && !restIsEntry;
      const std::string joined = line + "\n" + (restTaken ? lines[at + 1] : "");
      _FS_FILE_V2 whole;
      bool wholeLink = false, wholeHeader = false;
      std::string wholeTarget, wholeUnique;
      if (readLine(joined, &whole, &wholeLink, &wholeTarget, &wholeUnique, &wholeHeader) &&
          !whole.filename.empty() && whole.filename[0] == '\n') {
        record = std::move(whole);
        isLink = wholeLink;
        linkTarget = std::move(wholeTarget);
        unique = std::move(wholeUnique);
        understood = true;
        if (restTaken) ++at;
        WriteLog(FrameLogger(), LOG_WARNING,
                 "[PROTOCOL  ] %s a listed name begins with a line break: [%s]", operation,
                 record.filename.c_str());
      }
    }
    if (header) {
      dosMode_ = true;  // this and every later listing of the object
      continue;         // the header itself names no entry
    }
    if (understood && mlsd && links) {
      const std::string_view type = MlsxFact(line, "type");
      if (SameFactText(type, "cdir")) links->ownUnique = unique;
      if (SameFactText(type, "pdir")) links->parentUnique = unique;
      if (SameFactText(type, "dir") && !unique.empty())
        links->folders.emplace_back(records->size(), unique);
    }
    if (!understood && previous != kNone) {
      rests[previous] = line;
      previous = kNone;
      continue;
    }
    previous = kNone;
    if (!understood) {
      // A line no reader understands names no entry: skipped, with a line
      // in the log (blank lines and a header say nothing worth logging).
      if (!line.empty())
        WriteLog(FrameLogger(), LOG_WARNING, "[PROTOCOL  ] %s skipped listing line: [%s]",
                 operation, line.c_str());
      continue;
    }
    previous = records->size();
    if (isLink && links) links->links.push_back({records->size(), linkTarget, unique});
    records->push_back(std::move(record));
  }
  std::map<std::string, int> named;
  for (size_t i = first; i < records->size(); ++i) ++named[(*records)[i].filename];
  for (const auto &[index, rest] : rests) {
    _FS_FILE_V2 &cut = (*records)[index];
    if (named[cut.filename] < 2) {
      // Nothing tells it from a line the server adds: skipped (an empty one
      // says nothing worth logging).
      if (!rest.empty())
        WriteLog(FrameLogger(), LOG_WARNING, "[PROTOCOL  ] %s skipped listing line: [%s]",
                 operation, rest.c_str());
      continue;
    }
    // The part before the break shows as another entry's name, which it
    // would stand in for: taken with the break and the rest, the name is
    // one no command can carry, so it is never read in place of the other.
    cut.filename += "\n" + rest;
    WriteLog(FrameLogger(), LOG_WARNING, "[PROTOCOL  ] %s a listed name holds a line break: [%s]",
             operation, cut.filename.c_str());
  }
}

SelfEntries::Finding Protocol::SelfEntriesOf(const ListingAnswer &answer) const {
  if (answer.command == ListCommand::kMlsd) return selfEntries_.Of(ListCommand::kMlsd);
  return selfEntries_.Of(listAll_.load() == kListAllRefused ? ListCommand::kList
                                                            : ListCommand::kListAll);
}

int Protocol::JudgeEmptyListing(const std::string &id, const ListingAnswer &answer) {
  // Nothing learnt yet: a folder's parent holds at least that folder, so
  // its answer shows what this server lists; the look goes a level up for
  // each answer without entries, above the root by the root path's names,
  // the login folder last (nothing above the top is listed).
  std::string folder = id;
  while (SelfEntriesOf(answer) == SelfEntries::kUnknown && HasFolderAbove(settings_, folder)) {
    folder = FolderAbove(folder);
    ListingAnswer above;
    if (ReadDir(folder, answer.command == ListCommand::kMlsd, &above) != SUCCESS) break;
    std::vector<_FS_FILE_V2> records;
    ReadListingLines(folder, above, &records);
    // A folder's own line tells nothing: the look goes on above it.
    if (!IsOwnLineOnly(above, records, OwnName(folder))) selfEntries_.Note(above.command, records);
  }
  if (SelfEntriesOf(answer) != SelfEntries::kShown) return SUCCESS;  // an empty folder
  // Such a server may answer a folder that is not there as it answers one
  // it cannot read.
  const std::string why = UnreadFolderText(answer);
  NoteFailureText(why);
  if (IsGone(id)) return FILE_NOT_FOUND;
  WriteLog(FrameLogger(), LOG_ERROR, "[PROTOCOL  ] %s id: [%s] , %s", "Protocol::read_dir",
           id.c_str(), why.c_str());
  return FAILED;
}

bool Protocol::IsGone(const std::string &id) {
  // The root too is looked up by its name in the folder above it.
  std::string above, wanted;
  if (!NameInFolderAbove(settings_, id, &above, &wanted)) return false;
  const std::string unread = PendingFailureText();
  _FS_FILE_V2 record;
  bool found = false;
  const int listed = ListFolder(above, nullptr, &wanted, &record, &found);
  // A parent that is gone holds nothing; one that cannot be read leaves the
  // folder as it was found.
  if (listed == FILE_NOT_FOUND || (listed == SUCCESS && !found)) {
    const std::string gone = "the folder is not there: its parent folder does not list it";
    WriteLog(FrameLogger(), LOG_WARNING, "[PROTOCOL  ] %s id: [%s] , %s", "Protocol::read_dir",
             id.c_str(), gone.c_str());
    NoteFailureText(gone);
    return true;
  }
  NoteFailureText(unread);
  return false;
}

int Protocol::SftpListing(const std::string &id, std::vector<_FS_FILE_V2> *records,
                          ListingLinks *links) {
  std::vector<SshStatSession::Entry> entries;
  for (int attempt = 1;; ++attempt) {
    std::shared_ptr<ConnectionPool> pool;
    auto connection = Lend(&pool);
    if (!connection) return FailedLookUpResult();
    SshStatSession *session = connection->StatSession();
    entries.clear();
    const int result = session ? session->List(CommandPath(settings_, id), &entries) : FAILED;
    const bool answered = session && session->Answered();
    // The server's answer leaves the session usable.
    if (result == SUCCESS || answered) pool->Release(connection);
    if (result == SUCCESS) break;
    const std::string why = session ? session->FailureText() : "no SFTP session";
    WriteLog(FrameLogger(), LOG_ERROR, "[PROTOCOL  ] %s id: [%s] , exec error: [%d] %s",
             "Protocol::read_dir", id.c_str(), result, why.c_str());
    // A session that dropped says nothing of the folder: asked again.
    if (answered || attempt >= kLookUpTries) {
      NoteFailureText(UnreadFolderReason(why));
      NoteServersWord(answered);
      return FailedLookUpResult();
    }
    PauseBeforeAskingAgain(attempt + 1);
  }
  for (const SshStatSession::Entry &entry : entries) {
    _FS_FILE_V2 record;
    record.filename = entry.name;
    LIBSSH2_SFTP_ATTRIBUTES attributes = entry.attributes;
    const unsigned long type = attributes.permissions & LIBSSH2_SFTP_S_IFMT;
    record.attr = type == LIBSSH2_SFTP_S_IFDIR ? FS_ATTR_FOLDER : FS_ATTR_FILE;
    if (record.attr == FS_ATTR_FILE && type != LIBSSH2_SFTP_S_IFLNK)
      record.size = static_cast<int64_t>(attributes.filesize);
    record.modtime = UnixToIsoTime(static_cast<int64_t>(attributes.mtime));
    // A link: where it leads decides what it is (ResolveLinks).
    if (type == LIBSSH2_SFTP_S_IFLNK && links) links->links.push_back({records->size(), "", ""});
    if (record.modtime.empty()) record.modtime = UnixToIsoTime(0);
    record.lasttime = record.modtime;
    record.crtime = record.modtime;
    records->push_back(std::move(record));
  }
  return SUCCESS;
}

int Protocol::ListFolder(const std::string &id, IFileList *list, const std::string *wanted,
                         _FS_FILE_V2 *out, bool *found, bool forHost) {
  const char *operation = "Protocol::_GetFileList";
  WriteLog(FrameLogger(), LOG_DEBUG, "[PROTOCOL  ] %s id: [%s]", operation, id.c_str());
  if (found) *found = false;
  std::vector<_FS_FILE_V2> records;
  ListingLinks links;
  // SFTP folders are read with the attributes beside each name (exact
  // times), not from the text of libcurl's listing.
  const int listed =
      IsSftp(settings_) ? SftpListing(id, &records, &links) : ParseListing(id, &records, &links);
  if (listed != SUCCESS) return listed;
  if (!list && !wanted) return SUCCESS;
  // Links that lead nowhere or back into their own path (by record). Only
  // the host and look-ups of one item learn where links lead: the plug-in's
  // own listings want names alone.
  std::map<const _FS_FILE_V2 *, UnnamedWhy> unfollowed;
  // What the listing tells of the folder itself, for the links and folders
  // below it.
  if (forHost) NoteFolderFacts(id, std::string(), links.ownUnique);
  if (forHost || wanted) ResolveLinks(id, &records, links, wanted, &unfollowed);
  if (forHost) {
    KeepLinkNames(id, records, links);
    JudgeListedFolders(id, &records, links, &unfollowed);
  }
  ListedOurs ours;
  // A file written straight to its name there is judged by its listed size.
  // So is a write onto a name whose copy of ours cannot be told.
  const bool filesJudged =
      list && forHost && (ours_.HasDirectWritesIn(id) || ours_.HasUntoldIn(id));
  // A copy of ours the server stored under a name of its own there is no
  // entry of the user's.
  const bool copiesNoted = list && ours_.HasStoredCopiesIn(id);
  const NameCharset charset = Charset();
  // The entries, each with its name as the server sent it and as ids show it.
  struct Listed {
    _FS_FILE_V2 *record;
    std::string raw, idName;
  };
  std::vector<Listed> entries;
  std::set<size_t> linkRecords;
  for (const ListedLink &link : links.links) linkRecords.insert(link.index);
  for (_FS_FILE_V2 &record : records) {
    const std::string raw = record.filename;
    // The folder itself and its parent (MLSD "cdir" and "pdir") are no entries.
    if (raw.empty() || raw == "." || raw == "..") continue;
    record.filename = NameFromServer(raw, charset);
    record.id = ChildId(id, raw);
    uint32_t hash = 0;
    bool hasHash = false;
    uint64_t asideOf = 0;
    if (list && !record.IsFolder() && IsTemporaryName(raw, &hash, &hasHash)) {
      // A temporary file of ours is no entry of the folder; once it is a
      // stale leftover it goes.
      ours.temporaries[record.id] = record.size;
      continue;
    }
    if (list && forHost && record.IsFolder() && !IsSftp(settings_) && IsNameProbeForm(raw) &&
        !linkRecords.count(static_cast<size_t>(&record - records.data()))) {
      // What a probe makes (an empty plain folder) is no entry of the
      // user's: ours, or another run's being looked at. One holding
      // anything (or that cannot be read) is the user's, as a link is.
      const ProbeShape shape = ProbeShapeOf(record.id);
      if (shape == kProbeEmpty) ours.probes.push_back(record.id);
      if (shape == kProbeEmpty || shape == kProbeGone) continue;
    }
    if (list && !record.IsFolder() && IsAsideName(raw, &asideOf)) {
      // Neither is an old file kept aside; it goes once its name holds a file.
      ours.asides.emplace_back(record.id, asideOf);
      continue;
    }
    if (copiesNoted && !record.IsFolder() && ours_.IsStoredCopy(record.id, record.size)) {
      ours.storedCopies[record.id] = record.size;
      continue;
    }
    if (list && !record.IsFolder()) ours.filesNamed.insert(AsideNameHash(raw));
    if (filesJudged && !record.IsFolder()) ours.files[record.id] = record.size;
    entries.push_back({&record, raw, IdName(raw, charset)});
  }
  // Two entries of one name (a server may list a name cut at a line break
  // as another's): no command can tell them apart, so neither takes the
  // name's id, and each is handed on with an id every operation refuses.
  // A name holding a line break may stand for several names on the server
  // (libcurl shows a CR as an LF): each after the first shows its place
  // among them after its name, so the host tells each apart (a row each).
  std::map<std::string, int> listedTimes;
  for (const Listed &entry : entries) ++listedTimes[entry.raw];
  std::map<std::string, int> placed;
  std::map<const Listed *, std::string> unnamed, placeShown;
  for (const Listed &entry : entries) {
    const auto link = unfollowed.find(entry.record);
    if (link != unfollowed.end()) {
      unnamed[&entry] = UnnamedEntryName(entry.idName, link->second);
    } else if (listedTimes[entry.raw] > 1) {
      const int place = ++placed[entry.raw];
      const std::string shown =
          place > 1 && !IsCommandSafe(entry.raw) ? " (" + std::to_string(place) + ")" : "";
      unnamed[&entry] = UnnamedEntryName(entry.idName + shown, kTwoOfOneName);
      placeShown[&entry] = shown;
    }
  }
  // Names that show alike in ids stand for one item: the one a new file of
  // that name goes to (as a write to it does), else the first listed.
  std::map<std::string, const Listed *> named;
  for (const Listed &entry : entries) {
    if (unnamed.count(&entry)) continue;
    auto slot = named.emplace(entry.idName, &entry);
    std::string fresh;
    if (!slot.second && NewNameToServer(entry.idName, charset, &fresh) && fresh == entry.raw)
      slot.first->second = &entry;
  }
  std::vector<std::pair<std::string, std::string>> idNames;
  for (const auto &name : named) idNames.emplace_back(name.first, name.second->raw);
  // The others keep an id of their own, so the host sees two items that
  // show one name (and says so) rather than one of them left out unseen.
  // One whose twin id is itself a listed name can be named by no id: it is
  // handed on with an id every operation refuses, saying why.
  std::map<const Listed *, std::string> twins;
  for (const Listed &entry : entries) {
    if (unnamed.count(&entry) || named.at(entry.idName) == &entry) continue;
    const std::string twin = TwinIdName(entry.raw);
    if (named.count(twin) || !named.emplace(twin, &entry).second) {
      unnamed[&entry] = UnnamedEntryName(twin, kTwinIdTaken);
      continue;
    }
    twins[&entry] = twin;
    idNames.emplace_back(twin, entry.raw);
  }
  const std::string shownFolder = forHost ? IdOf(id) : std::string();
  // Each name as shown and as the server sent it, kept when the walk ends
  // whole: a write to a listed name goes to the bytes listed.
  std::vector<std::pair<std::string, std::string>> shown;
  bool whole = true;
  for (const Listed &entry : entries) {
    _FS_FILE_V2 &record = *entry.record;
    shown.emplace_back(record.filename, entry.raw);
    const auto twin = twins.find(&entry);
    const auto unnamedName = unnamed.find(&entry);
    const std::string &idName = unnamedName != unnamed.end() ? unnamedName->second
                                : twin != twins.end()        ? twin->second
                                                             : entry.idName;
    if (list && forHost && unnamedName == unnamed.end() && named.at(idName) != &entry) {
      WriteLog(FrameLogger(), LOG_WARNING,
               "[PROTOCOL  ] %s skipped: [%s] shows as another item's name [%s] in [%s]",
               operation, record.id.c_str(), entry.idName.c_str(), id.c_str());
    } else if (list) {
      _FS_FILE_V2 handed = record;
      if (forHost) {
        handed.id = ChildId(shownFolder, idName);
        const auto place = placeShown.find(&entry);
        if (place != placeShown.end()) handed.filename += place->second;
      }
      list->Add(&handed);
      WriteLog(FrameLogger(), LOG_DEBUG, "[PROTOCOL  ] %s AddFile: [%s] name[%s] attr[%d] time[%s]",
               operation, handed.id.c_str(), handed.filename.c_str(), handed.attr,
               handed.modtime.c_str());
    }
    if (wanted && out && entry.raw == *wanted && !unfollowed.count(entry.record)) {
      WriteLog(FrameLogger(), LOG_DEBUG, "[PROTOCOL  ] %s Found: [%s]", operation, wanted->c_str());
      out->filename = record.filename;
      out->size = record.size;
      out->attr = record.attr;
      out->crtime = record.crtime;
      out->lasttime = record.lasttime;
      out->modtime = record.modtime;
      if (found) *found = true;
      whole = false;
      break;
    }
  }
  if (whole) {
    listedNames_.Keep(id, shown, charset);
    listedIds_.Keep(id, idNames);
  }
  if (list) ours_.Listed(id, ours, forHost);
  return SUCCESS;
}

}  // namespace ftp
