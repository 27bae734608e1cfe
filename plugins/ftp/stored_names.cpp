// Items a server stores under another name than the one asked for (control
// characters or blanks at the end turned into "_", say) while it answers as
// if the name was kept: found by looking the name up after making the item,
// and the stray item of ours removed.
#include <set>

#include "common/aerror.h"
#include "common/write_log.h"
#include "plugins/frame/file_list.h"
#include "plugins/frame/frame_log.h"
#include "plugins/ftp/ftp_protocol.h"
#include "plugins/ftp/operation_reason.h"
#include "plugins/ftp/server_path.h"

namespace ftp {
namespace {

// A character some servers do not keep in a name: control characters, and
// those that some file systems do not allow.
bool IsOddCharacter(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return u < 0x20 || u == 0x7f || std::string("\\:*?\"<>|").find(c) != std::string::npos;
}

// A server may store the name under another: odd characters, or blanks at
// either end.
bool MayBeStoredOtherwise(const std::string &name) {
  if (name.empty()) return false;
  if (name.front() == ' ' || name.back() == ' ') return true;
  for (char c : name)
    if (IsOddCharacter(c)) return true;
  return false;
}

// `stored` differs from `asked` only where `asked` holds an odd character
// or a blank: the server's form of the name asked for.
bool StoredFormOf(const std::string &asked, const std::string &stored) {
  if (asked.size() != stored.size() || asked == stored) return false;
  for (size_t i = 0; i < asked.size(); ++i)
    if (asked[i] != stored[i] && !IsOddCharacter(asked[i]) && asked[i] != ' ') return false;
  return true;
}

}  // namespace

std::vector<_FS_FILE_V2> Protocol::RawEntries(const std::string &folder, bool *listed) {
  FileList list;
  *listed = ListFolder(folder, &list, nullptr, nullptr, nullptr) == SUCCESS;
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
