// Changes on the server: new folders, moves and renames, deletes. Each is a
// list of commands run after a transfer-less perform, then the changed item
// is read back.
#include "common/aerror.h"
#include "common/guarded_call.h"
#include "common/http/failure_text.h"
#include "common/write_log.h"
#include "plugins/ftp/command_channel.h"
#include "plugins/ftp/command_text.h"
#include "plugins/ftp/ftp_protocol.h"
#include "plugins/frame/frame_log.h"
#include "plugins/ftp/operation_reason.h"
#include "plugins/ftp/server_path.h"
#include "plugins/ftp/temporary_names.h"

namespace ftp {

// Borrows a pooled connection and runs the commands as post-quote commands on a body-less request,
// so no transfer happens. It then decides whether the connection goes back to the pool.
CURLcode Protocol::RunCommands(const std::vector<std::string> &commands,
                               const std::function<void(CURLcode)> &logFailure, bool release,
                               bool changeFolder, std::string *replies, bool asking) {
  std::shared_ptr<ConnectionPool> pool;
  auto connection = Lend(&pool);
  // Lend gives nothing when no connection can be had, and every caller here maps CURLE_FAILED_INIT
  // to FAILED.
  if (!connection) return CURLE_FAILED_INIT;
  CURL *h = connection->Handle();
  CURLcode code;
  {
    // The block bounds the OptionReset and the command list, so both end before the connection is
    // released below.
    OptionReset reset(*connection);
    CommandList list;
    for (const std::string &command : commands) list.Add(command);
    // The list lives only inside this block, so the option is set back to null before the block
    // ends and the list goes away.
    curl_easy_setopt(h, CURLOPT_POSTQUOTE, list.get());
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    if (replies) {
      // The server's reply lines are collected into *replies, and AskAbout reads the last of them
      // as its answer.
      curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, CollectBytes);
      curl_easy_setopt(h, CURLOPT_HEADERDATA, static_cast<void *>(replies));
    }
    std::function<void()> askAgain;
    if (asking)
      askAgain = [replies] {
        if (replies) replies->clear();
      };
    code = RunWithRetries(*connection, logFailure, askAgain);
    curl_easy_setopt(h, CURLOPT_POSTQUOTE, static_cast<curl_slist *>(nullptr));
  }
  // A refused command leaves the connection usable (Release settles it).
  if (!changeFolder && (code == CURLE_OK || code == CURLE_QUOTE_ERROR || release))
    pool->Release(connection);
  return code;
}

// Turns FTP path commands into command strings the server takes literally. A batch that cannot be
// named this way fails before any connection is borrowed, for example a path that needs its own
// folder next to a path in another folder.
CURLcode Protocol::RunPathCommands(const std::vector<PathCommand> &commands,
                                   const std::function<void(CURLcode)> &logFailure, bool release) {
  std::vector<std::string> named;
  bool changeFolder = false;
  if (!NameCommandPaths(commands, &named, &changeFolder)) {
    std::string paths;
    // The reason names every path, joined as "/a, /b".
    for (const PathCommand &command : commands) paths += (paths.empty() ? "" : ", ") + command.path;
    NoteFailureText(GlobUnsafeReason(paths));
    // Move maps this code to INVALID_NAME.
    if (logFailure) logFailure(CURLE_URL_MALFORMAT);
    return CURLE_URL_MALFORMAT;
  }
  // changeFolder says whether a CWD was added, and when one was, RunCommands keeps the connection
  // out of the pool.
  return RunCommands(named, logFailure, release, changeFolder);
}

// An empty result means the id may be sent. SFTP is never refused here, and an FTP id is refused
// only when NameSafely finds no form for it at all.
std::string Protocol::GlobRefusal(const std::string &id) const {
  if (IsSftp(settings_)) return std::string();
  const std::string path = CommandPath(settings_, id);
  return NameSafely(path).form == NamedPath::kUnsafe ? GlobUnsafeReason(path) : std::string();
}

// Checks the parent and the new name, builds the child id, sends MKD or an SFTP mkdir, and reads
// the new folder's record back into entry.
int Protocol::CreateDirectoryW(const char *parent, _FS_FILE_V2 *entry, char **extra) {
  return WithFailureText(extra, [&] {
    const std::string given = parent ? parent : "";
    WriteLog(FrameLogger(), LOG_DEBUG, "[PROTOCOL  ] %s id: [%s]", "Protocol::CreateDirectoryW",
             given.c_str());
    if (extra) *extra = nullptr;
    if (!entry) return static_cast<int>(INVALID_PARAMETER);
    const bool sftp = IsSftp(settings_);
    // The extra probe-name check runs only for FTP.
    if (Refuses("Protocol::CreateDirectoryW", given, PathRefusal(given, sftp), extra) ||
        Refuses("Protocol::CreateDirectoryW", entry->filename, NameRefusal(entry->filename, sftp),
                extra) ||
        (!sftp && Refuses("Protocol::CreateDirectoryW", entry->filename,
                          ProbeNameRefusal(entry->filename), extra)))
      return static_cast<int>(INVALID_NAME);
    const std::string folder = ServerId(given);
    std::string name;
    // Every later step uses the server-side name from ServerName, not entry->filename.
    if (!ServerName(folder, entry->filename, &name, extra)) return static_cast<int>(INVALID_NAME);
    const std::string id = ChildId(folder, name);
    const std::string path = CommandPath(settings_, id);
    // An empty path or "/" would name the root itself, so nothing is created.
    if (path == "/" || path.empty()) return static_cast<int>(FAILED);
    if (Refuses("Protocol::CreateDirectoryW", id, GlobRefusal(id), extra))
      return static_cast<int>(INVALID_NAME);
    // These checks run before anything is sent, so a refusal leaves the server untouched.
    if (!WritesNamesAsSent({{{"MKD", id}}}, extra) || !FolderNamedAsListed(folder, extra))
      return static_cast<int>(INVALID_NAME);
    NameWatch watch;
    // The folder's names are noted before the MKD, and NotStoredUnderName compares against them
    // when the new folder is not listed under its name.
    WatchNames(folder, name, &watch);
    auto logFailure = [&](CURLcode c) {
      WriteLog(FrameLogger(), LOG_ERROR, "[PROTOCOL  ] %s id: [%s] , exec error: [%d]",
               "Protocol::CreateDirectoryW", folder.c_str(), static_cast<int>(c));
    };
    // SFTP sends mkdir with a quoted path and skips the glob naming, while FTP goes through
    // RunPathCommands.
    const CURLcode code = IsSftp(settings_)
                              ? RunCommands({"mkdir " + SftpQuoted(path)}, logFailure)
                              : RunPathCommands({{"MKD", path}}, logFailure);
    if (code == CURLE_FAILED_INIT) return static_cast<int>(FAILED);
    if (code != CURLE_OK)
      return static_cast<int>(code == CURLE_REMOTE_ACCESS_DENIED ? ACCESS_DENIED : FOLDER_CREATION_FAILED);
    entry->attr = FS_ATTR_FOLDER;
    const int found = MadeRecord(folder, name, entry, extra);
    // Made, yet not listed under the name it was made with.
    if (found == FILE_NOT_FOUND) return NotStoredUnderName(folder, name, watch, 0, true, extra);
    return found;
  });
}

// Rename and MoveDir both end here. The destination is always the target folder joined with
// entry->filename, and it is sent as RNFR and RNTO or as an SFTP rename.
int Protocol::Move(const char *id, const char *target, _FS_FILE_V2 *entry, char **extra) {
  return WithFailureText(extra, [&] {
    const std::string givenItem = id ? id : "";
    const std::string givenFolder = target ? target : "";
    if (!entry) return static_cast<int>(INVALID_PARAMETER);
    WriteLog(FrameLogger(), LOG_DEBUG, "[PROTOCOL  ] %s id [%s], target [%s], filename [%s], attr[%d]",
             "Protocol::Move", givenItem.c_str(), givenFolder.c_str(), entry->filename.c_str(),
             entry->attr);
    if (extra) *extra = nullptr;
    const bool sftp = IsSftp(settings_);
    if (Refuses("Protocol::Move", givenItem, PathRefusal(givenItem, sftp), extra) ||
        Refuses("Protocol::Move", givenFolder, PathRefusal(givenFolder, sftp), extra) ||
        Refuses("Protocol::Move", entry->filename, NameRefusal(entry->filename, sftp), extra))
      return static_cast<int>(INVALID_NAME);
    const std::string item = ServerId(givenItem);
    const std::string folder = ServerId(givenFolder);
    std::string name;
    if (!ServerName(folder, entry->filename, &name, extra)) return static_cast<int>(INVALID_NAME);
    const std::string destinationId = ChildId(folder, name);
    const std::string source = CommandPath(settings_, item);
    const std::string destination = CommandPath(settings_, destinationId);
    // The root can be neither moved nor replaced.
    if (source == "/" || source.empty() || destination == "/" || destination.empty() ||
        IsRootId(item))
      return static_cast<int>(INVALID_PARAMETER);
    // Both ends are checked because the FTP rename names each path; if either is unsafe, the move
    // is refused before anything is sent.
    if (Refuses("Protocol::Move", item, GlobRefusal(item), extra) ||
        Refuses("Protocol::Move", destinationId, GlobRefusal(destinationId), extra))
      return static_cast<int>(INVALID_NAME);
    // Both the item's own folder and the target folder must be named as listed.
    if (!WritesNamesAsSent({{{"RNFR", item}, {"RNTO", destinationId}}}, extra) ||
        !FolderNamedAsListed(ParentId(item), extra) || !FolderNamedAsListed(folder, extra))
      return static_cast<int>(INVALID_NAME);
    NameWatch watch;
    WatchNames(folder, name, &watch);
    if (TakesNameForAnother(folder, name, watch)) {
      SetReason(extra, "the server does not keep this name: it takes it for another file of "
                       "the folder, which would be overwritten, so nothing is moved");
      return static_cast<int>(INVALID_NAME);
    }
    const CURLcode code = RenameItem(item, destinationId, [&](CURLcode c) {
      WriteLog(FrameLogger(), LOG_ERROR, "[PROTOCOL  ] %s src: [%s] , target: [%s] exec error: [%d]",
               "Protocol::Move", item.c_str(), name.c_str(), static_cast<int>(c));
    });
    if (code == CURLE_FAILED_INIT) return static_cast<int>(FAILED);
    // Two folders, one of which only its own folder can name.
    if (code == CURLE_URL_MALFORMAT) return static_cast<int>(INVALID_NAME);
    if (code != CURLE_OK)
      return static_cast<int>(code == CURLE_REMOTE_ACCESS_DENIED ? ACCESS_DENIED : FILE_WRITE_FAILED);
    // The moved item's record is read back under its new name into entry.
    return MadeRecord(folder, name, entry, extra);
  });
}

int Protocol::Rename(const char *id, const char *target, _FS_FILE_V2 *entry, char **extra) {
  WriteLog(FrameLogger(), LOG_DEBUG, "[PROTOCOL  ] %s id [%s], target [%s], filename [%s], attr[%d]",
           "Protocol::Rename", id ? id : "", target ? target : "",
           entry ? entry->filename.c_str() : "", entry ? static_cast<int>(entry->attr) : 0);
  return Move(id, target, entry, extra);
}

int Protocol::MoveDir(const char *id, const char *target, _FS_FILE_V2 *entry, char **extra) {
  WriteLog(FrameLogger(), LOG_DEBUG, "[PROTOCOL  ] %s id [%s], target [%s], filename [%s], attr[%d]",
           "Protocol::MoveDir", id ? id : "", target ? target : "",
           entry ? entry->filename.c_str() : "", entry ? static_cast<int>(entry->attr) : 0);
  // The folder attribute is forced before the shared Move, which otherwise keeps whatever attr the
  // caller set.
  if (entry) entry->attr = FS_ATTR_FOLDER;
  return Move(id, target, entry, extra);
}

int Protocol::Delete(const char *id, char **extra) {
  return DeleteItem(id, extra, false, "Protocol::Delete");
}

int Protocol::DeleteDirectory(const char *id, char **extra) {
  return DeleteItem(id, extra, true, "Protocol::DeleteDirectory");
}

// Delete and DeleteDirectory differ only in the folder flag, which picks RMD or rmdir over DELE or
// rm.
int Protocol::DeleteItem(const char *id, char **extra, bool folder, const char *operation) {
  return WithFailureText(extra, [&] {
    const std::string item = id ? id : "";
    WriteLog(FrameLogger(), LOG_DEBUG, "[PROTOCOL  ] %s id: [%s]", operation, item.c_str());
    if (extra) *extra = nullptr;
    // A command names the item: only line breaks and NUL are in the way.
    if (Refuses(operation, item, PathRefusal(item, true), extra))
      return static_cast<int>(INVALID_NAME);
    const std::string server = ServerId(item);
    // The glob check uses the server id, while the refusal is logged under the id as given.
    if (Refuses(operation, item, GlobRefusal(server), extra)) return static_cast<int>(INVALID_NAME);
    const CURLcode code = RemoveItem(server, folder, [&](CURLcode c) {
      WriteLog(FrameLogger(), LOG_ERROR, "[PROTOCOL  ] %s id: [%s] , exec error: [%d]",
               "Protocol::_Delete", item.c_str(), static_cast<int>(c));
    });
    // Every failure, whether a refusal or a lost connection, comes back as FAILED.
    return static_cast<int>(code == CURLE_OK ? SUCCESS : FAILED);
  });
}

CURLcode Protocol::RemoveItem(const std::string &id, bool folder,
                              const std::function<void(CURLcode)> &logFailure) {
  const std::string path = CommandPath(settings_, id);
  // SFTP uses lowercase commands with a quoted path and skips glob naming.
  if (IsSftp(settings_)) return RunCommands({(folder ? "rmdir " : "rm ") + SftpQuoted(path)}, logFailure);
  return RunPathCommands({{folder ? "RMD" : "DELE", path}}, logFailure);
}

bool Protocol::DeleteQuietly(const std::string &id, bool folder) {
  // No failure logger is passed, and only whether the removal succeeded is reported back.
  return RemoveItem(id, folder, nullptr) == CURLE_OK;
}

}  // namespace ftp
