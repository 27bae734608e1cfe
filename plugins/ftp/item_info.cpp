// Item information: libcurl's size and time query for FTP files, the parent
// folder's listing for FTP folders, the libssh2 stat for SFTP items.
#include "common/aerror.h"
#include "common/guarded_call.h"
#include "common/http/failure_text.h"
#include "common/iso_time.h"
#include "common/write_log.h"
#include "plugins/ftp/command_channel.h"
#include "plugins/ftp/command_text.h"
#include "plugins/ftp/glob_safe_path.h"
#include "plugins/ftp/ftp_protocol.h"
#include "plugins/frame/frame_log.h"
#include "plugins/ftp/listing/mlsx_facts.h"
#include "plugins/ftp/server_path.h"
#include "plugins/ftp/server_word.h"

namespace ftp {
namespace {

void SetTimes(_FS_FILE_V2 *entry, int64_t seconds) {
  entry->lasttime = UnixToIsoTime(seconds);
  entry->crtime = entry->lasttime;
  entry->modtime = entry->crtime;
}

// libcurl's answers for a path that is not a readable file, or that a URL
// cannot name (control characters): the parent's listing is asked instead.
bool IsNotAFile(CURLcode code) {
  return code == CURLE_REMOTE_FILE_NOT_FOUND || code == CURLE_FTP_COULDNT_RETR_FILE ||
         code == CURLE_QUOTE_ERROR || code == CURLE_URL_MALFORMAT;
}

}  // namespace

int Protocol::GetFileInfo(const char *id, _FS_FILE_V2 *entry, char **extra) {
  return GuardedCall([&] {
    if (extra) *extra = nullptr;
    if (!entry) return static_cast<int>(INVALID_PARAMETER);
    const std::string item = id ? id : "";
    const char *operation = "Protocol::GetFileInfo";
    WriteLog(FrameLogger(), LOG_DEBUG, "[PROTOCOL  ] %s id: [%s]", operation, item.c_str());
    WriteLog(FrameLogger(), LOG_DEBUG, "[PROTOCOL  ] %s dir: [%d]", operation,
             static_cast<int>(entry->attr & FS_ATTR_FOLDER));
    if (Refuses(operation, item, PathRefusal(item, true), extra))
      return static_cast<int>(INVALID_NAME);
    const int result = ItemInfo(ServerId(item), entry, extra);
    entry->id = IdOf(entry->id);
    return result;
  });
}

int Protocol::ItemInfo(const std::string &item, _FS_FILE_V2 *entry, char **extra) {
  entry->id = !item.empty() && item[0] == '/' ? item : "/" + item;
  if (IsSftp(settings_)) return SftpStat(item, entry);
  if (Refuses("Protocol::GetFileInfo", item, GlobRefusal(item), extra))
    return static_cast<int>(INVALID_NAME);
  if (IsRootId(item)) {
    // A root its parent does not list by its name (a server that keeps it
    // under another takes the name for that folder) is not there.
    if (!FolderNamedAsListed("/", extra)) return static_cast<int>(FILE_NOT_FOUND);
    // A root found unreadable is there: its reason says so (a failure
    // without one reads as a root that is not there).
    NoteFailureText(std::string());
    const int root = RootInfo(entry);
    if (root != SUCCESS && IsUnreadFolderReason(PendingFailureText()))
      return FillFailureText(root, extra);
    NoteFailureText(std::string());
    return root;
  }
  if (entry->attr & FS_ATTR_FOLDER) return InfoFromParentListing(item, entry);
  const int file = FtpGetInfo(item, entry);
  // Not a file: a folder, or nothing at all; the parent's listing says which.
  return file == FILE_NOT_FOUND ? InfoFromParentListing(item, entry) : file;
}

int Protocol::RootInfo(_FS_FILE_V2 *entry) {
  // The root is there when it can be listed (not when its listing shows
  // it cannot be read).
  std::vector<_FS_FILE_V2> records;
  const int listed = ParseListing("/", &records);
  if (listed != SUCCESS) return listed == FILE_NOT_FOUND ? FILE_NOT_FOUND : FAILED;
  const std::string root = Setting(settings_, "root_path");
  entry->attr = FS_ATTR_FOLDER;
  entry->size = 0;
  entry->filename = root.empty() ? "/" : FromServer(LastName(root));
  SetTimes(entry, 0);
  return SUCCESS;
}

int Protocol::InfoFromParentListing(const std::string &id, _FS_FILE_V2 *entry) {
  WriteLog(FrameLogger(), LOG_DEBUG, "[PROTOCOL  ] %s id: [%s]",
           "Protocol::GetFileInfoUsingGetFileList", id.c_str());
  const std::string parent = ParentId(id);
  const std::string wanted = LastName(entry->id);
  bool found = false;
  const int listed = ListFolder(parent, nullptr, &wanted, entry, &found);
  if (listed != SUCCESS) return listed;
  return found ? SUCCESS : FILE_NOT_FOUND;
}

int Protocol::FtpGetInfo(const std::string &id, _FS_FILE_V2 *entry) {
  // An item that only its own folder can name is asked for with its
  // folder's listing, which is read from within.
  // Its time, which the listing may give to the minute or the day only,
  // is asked for from within the folder too.
  if (NameSafely(CommandPath(settings_, id)).form != NamedPath::kWhole) {
    entry->id = !id.empty() && id[0] == '/' ? id : "/" + id;
    const int listed = InfoFromParentListing(id, entry);
    if (listed == SUCCESS && !entry->IsFolder()) ModifiedFromFolder(id, entry);
    return listed;
  }
  std::shared_ptr<ConnectionPool> pool;
  auto connection = Lend(&pool);
  if (!connection) return FAILED;
  CURL *h = connection->Handle();
  std::string ignored;
  CURLcode code;
  {
    OptionReset reset(*connection);
    CommandList unused;
    bool leavesFolder = false;
    const std::string url = TransferUrl(*connection, id, &unused, &leavesFolder);
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, CollectBytes);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, static_cast<void *>(&ignored));
    curl_easy_setopt(h, CURLOPT_HEADER, 1L);
    curl_easy_setopt(h, CURLOPT_FILETIME, 1L);
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    code = RunWithRetries(
        *connection,
        [&](CURLcode c) {
          if (IsNotAFile(c)) return;  // looked up again in the parent's listing
          WriteLog(FrameLogger(), LOG_ERROR, "[PROTOCOL  ] %s id: [%s] , exec error: [%d]",
                   "Protocol::ftp_get_info", id.c_str(), static_cast<int>(c));
        },
        [&] { ignored.clear(); });
  }
  if (code != CURLE_OK) {
    // The connection is fine after a refused SIZE (Release settles it); keep it.
    if (IsNotAFile(code)) {
      pool->Release(connection);
      return FILE_NOT_FOUND;
    }
    return FAILED;
  }
  curl_off_t size = -1, seconds = -1;
  curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &size);
  curl_easy_getinfo(h, CURLINFO_FILETIME_T, &seconds);
  pool->Release(connection);
  entry->attr = FS_ATTR_FILE;
  entry->size = static_cast<int64_t>(size);
  entry->filename = FromServer(LastName(entry->id));
  SetTimes(entry, static_cast<int64_t>(seconds));
  return SUCCESS;
}

bool Protocol::AskAbout(const std::string &id, const char *verb, std::string *reply,
                        bool *answered) {
  reply->clear();
  if (answered) *answered = true;
  std::vector<std::string> commands;
  bool changesFolder = false;
  if (!NameCommandPaths({{verb, CommandPath(settings_, id)}}, &commands, &changesFolder))
    return false;
  // A refusal here is an answer, not the reason of the operation asking.
  const std::string pending = PendingFailureText();
  std::string replies;
  const CURLcode code = RunCommands(commands, nullptr, false, changesFolder, &replies, true);
  NoteFailureText(pending);
  *reply = LastReplyLine(replies);
  if (answered) *answered = IsServersWord(code);
  return code == CURLE_OK;
}

void Protocol::ModifiedFromFolder(const std::string &id, _FS_FILE_V2 *entry) {
  std::string reply;
  if (!AskAbout(id, "MDTM", &reply) || reply.compare(0, 4, "213 ") != 0) return;
  // "213 YYYYMMDDHHMMSS": the time as MLSD's "modify" fact gives it (UTC).
  _FS_FILE_V2 exact;
  ParseMlsxFacts("modify=" + reply.substr(4) + "; x", &exact);
  if (exact.modtime.empty()) return;
  entry->modtime = exact.modtime;
  entry->lasttime = exact.lasttime;
  entry->crtime = exact.crtime;
}

int Protocol::SftpStat(const std::string &id, _FS_FILE_V2 *entry, bool *answered) {
  if (answered) *answered = true;
  const char *operation = "Protocol::sftp_stat";
  WriteLog(FrameLogger(), LOG_DEBUG, "[PROTOCOL  ] %s id: [%s]", operation, id.c_str());
  LIBSSH2_SFTP_ATTRIBUTES attributes;
  int result = FAILED;
  for (int attempt = 1;; ++attempt) {
    std::shared_ptr<ConnectionPool> pool;
    auto connection = Lend(&pool);
    if (!connection) {
      if (answered) *answered = false;
      return FAILED;
    }
    SshStatSession *session = connection->StatSession();
    result = session ? session->Stat(CommandPath(settings_, id), &attributes) : FAILED;
    // The server's answer leaves the session usable.
    if (result == SUCCESS || (session && session->Answered())) pool->Release(connection);
    if (result == SUCCESS) break;
    const std::string why = session ? session->FailureText() : connection->StatSessionFailure();
    WriteLog(FrameLogger(), LOG_ERROR, "[PROTOCOL  ] %s id: [%s] , exec error: [%d] %s", operation,
             id.c_str(), result, why.c_str());
    // A session that dropped says nothing of the item: asked again.
    if (session && session->Answered()) {
      NoteServersWord(true);
      return result;
    }
    if (attempt >= kLookUpTries) {
      NoteFailureText(why);
      NoteServersWord(false);
      if (answered) *answered = false;
      return result;
    }
    PauseBeforeAskingAgain(attempt + 1);
  }
  WriteLog(FrameLogger(), LOG_DEBUG,
           "[PROTOCOL  ] %s id: [%s] , filesize [%lld], atime [%ld], mtime [%ld]", operation,
           id.c_str(), static_cast<long long>(attributes.filesize),
           static_cast<long>(attributes.atime), static_cast<long>(attributes.mtime));
  const bool folder = (attributes.permissions & LIBSSH2_SFTP_S_IFMT) == LIBSSH2_SFTP_S_IFDIR;
  entry->attr = folder ? FS_ATTR_FOLDER : FS_ATTR_FILE;
  entry->size = folder ? 0 : static_cast<int64_t>(attributes.filesize);
  const std::string root = Setting(settings_, "root_path");
  entry->filename = !IsRootId(id) ? LastName(id) : root.empty() ? "/" : LastName(root);
  SetTimes(entry, static_cast<int64_t>(attributes.mtime));
  return SUCCESS;
}

}  // namespace ftp
