// Items a server stores under another name than the one asked for (control
// characters or blanks at the end turned into "_", say) while it answers as
// if the name was kept: found by looking the name up after making the item,
// and the stray item of ours removed.
#include <set>

#include "common/aerror.h"
#include "common/write_log.h"
#include "plugins/frame/file_list.h"
#include "plugins/frame/frame_log.h"
#include "plugins/ftp/command_text.h"
#include "plugins/ftp/ftp_protocol.h"
#include "plugins/ftp/operation_reason.h"
#include "plugins/ftp/server_path.h"

namespace ftp {
namespace {

// `stored` differs from `asked` only where `asked` holds an odd character
// or a blank: the server's form of the name asked for.
bool StoredFormOf(const std::string &asked, const std::string &stored) {
  if (asked.size() != stored.size() || asked == stored) return false;
  for (size_t i = 0; i < asked.size(); ++i)
    if (asked[i] != stored[i] && !IsOddCharacter(asked[i]) && asked[i] != ' ') return false;
  return true;
}

}  // namespace

std::vector<_FS_FILE_V2> Protocol::RawEntries(const std::string &folder, bool *listed, int *result) {
  FileList list;
  const int code = ListFolder(folder, &list, nullptr, nullptr, nullptr);
  if (result) *result = code;
  *listed = code == SUCCESS;
  std::vector<_FS_FILE_V2> entries;
  for (const auto &entry : list.Entries()) {
    entries.push_back(*entry);
    entries.back().filename = LastName(entry->id);  // the server's bytes
  }
  return entries;
}

void Protocol::WatchNames(const std::string &folder, const std::string &name, NameWatch *watch) {
  watch->on = false;
  watch->before.clear();
  if (!MayBeStoredOtherwise(name)) return;
  bool listed = false;
  for (const _FS_FILE_V2 &entry : RawEntries(folder, &listed)) watch->before.insert(entry.filename);
  watch->on = listed;
}

bool Protocol::TakesNameForAnother(const std::string &folder, const std::string &name,
                                   const NameWatch &watch) {
  if (IsSftp(settings_) || !watch.on || watch.before.count(name)) return false;
  std::string reply;
  if (!AskAbout(ChildId(folder, name), "MDTM", &reply) || reply.compare(0, 3, "213") != 0)
    return false;
  WriteLog(FrameLogger(), LOG_ERROR,
           "[PROTOCOL  ] %s id: [%s] : the server takes the name for another item (%s)",
           "Protocol::Upload", ChildId(folder, name).c_str(), reply.c_str());
  return true;
}

bool Protocol::FolderNamedAsListed(const std::string &folder, char **extra) {
  if (IsSftp(settings_)) return true;
  // Each name on the way with the folder that lists it, the root's first.
  std::vector<std::pair<std::string, std::string>> names;
  std::string above, rootName;
  if (NameInFolderAbove(settings_, "/", &above, &rootName)) names.emplace_back(above, rootName);
  std::string path;
  size_t start = 0;
  while (start < folder.size()) {
    size_t slash = folder.find('/', start);
    if (slash == std::string::npos) slash = folder.size();
    const std::string name = folder.substr(start, slash - start);
    if (!name.empty()) {
      names.emplace_back(path, name);
      path += "/" + name;
    }
    start = slash + 1;
  }
  for (const auto &[parent, name] : names) {
    if (!MayBeStoredOtherwise(name)) continue;
    const std::string key = ChildId(parent, name);
    {
      std::lock_guard<std::mutex> lock(namedMutex_);
      if (namedFolders_.count(key)) continue;
    }
    _FS_FILE_V2 record;
    bool found = false;
    // A parent that cannot be read tells nothing: the command's own answer will.
    if (ListFolder(parent, nullptr, &name, &record, &found) != SUCCESS) continue;
    if (found && record.IsFolder()) {
      std::lock_guard<std::mutex> lock(namedMutex_);
      namedFolders_.insert(key);
      continue;
    }
    WriteLog(FrameLogger(), LOG_ERROR,
             "[PROTOCOL  ] %s id: [%s] : the folder is not listed under its name", "Protocol::write",
             key.c_str());
    SetReason(extra, "the server does not list the folder \"" + name +
                         "\" under this name, and may take the name for another folder, so "
                         "nothing is written there");
    return false;
  }
  return true;
}

int Protocol::NotStoredUnderName(const std::string &folder, const std::string &name,
                                 const NameWatch &watch, int64_t size, bool isFolder,
                                 char **extra) {
  const std::string id = ChildId(folder, name);
  WriteLog(FrameLogger(), LOG_ERROR, "[PROTOCOL  ] %s id: [%s] : not found under its name after it was stored",
           isFolder ? "Protocol::CreateDirectoryW" : "Protocol::Upload", id.c_str());
  SetReason(extra, "the server does not keep this name (it stored the item under another)");
  if (!watch.on) return INVALID_NAME;
  // Ours is the one that came since, in the server's form of the name.
  bool listed = false;
  for (const _FS_FILE_V2 &entry : RawEntries(folder, &listed)) {
    if (watch.before.count(entry.filename) || !StoredFormOf(name, entry.filename)) continue;
    if (entry.IsFolder() != isFolder || (!isFolder && entry.size != size)) continue;
    WriteLog(FrameLogger(), LOG_WARNING, "[PROTOCOL  ] %s removes the stray item [%s]",
             isFolder ? "Protocol::CreateDirectoryW" : "Protocol::Upload", entry.id.c_str());
    DeleteQuietly(entry.id, isFolder);
  }
  return INVALID_NAME;
}

}  // namespace ftp
