// Between the ids the host keeps (UTF-8) and the server paths commands name.
#include "common/aerror.h"
#include "plugins/frame/file_list.h"
#include "common/write_log.h"
#include "plugins/frame/frame_log.h"
#include "plugins/ftp/ftp_protocol.h"
#include "plugins/ftp/operation_reason.h"
#include "plugins/ftp/server_path.h"

namespace ftp {

std::string Protocol::IdOf(const std::string &serverId) const {
  return listedIds_.IdOf(serverId, Charset());
}

bool Protocol::MadeId(const std::string &folder, const std::string &name, std::string *id) {
  const std::string idName = IdName(name, Charset());
  std::string bytes;
  // An ASCII id name without "%" is no other item's id.
  const ListedIds::Lookup found = MayStandForOtherBytes(idName)
                                      ? listedIds_.Find(folder, idName, &bytes)
                                      : ListedIds::Lookup::kAsIs;
  if (found == ListedIds::Lookup::kUnlisted ||
      (found == ListedIds::Lookup::kListed && bytes != name)) {
    // Its id name may stand for another item of the folder: the folder's
    // listing now says which id is whose.
    FileList ignored;
    ListFolder(folder, &ignored, nullptr, nullptr, nullptr);
  } else {
    listedIds_.Note(folder, idName, name);
  }
  *id = IdOf(ChildId(folder, name));
  // The id is its own only when it leads back to these bytes (ServerId);
  // a folder that could not be listed leaves the id as IdName gives it.
  std::string back = LastName(*id);
  if (!MayStandForOtherBytes(back)) return back == name;
  const ListedIds::Lookup listed = listedIds_.Find(folder, back, &bytes);
  if (listed == ListedIds::Lookup::kUnlisted) return true;
  if (listed == ListedIds::Lookup::kListed) back = bytes;
  return back == name;
}

int Protocol::MadeRecord(const std::string &folder, const std::string &name, _FS_FILE_V2 *entry,
                         char **extra) {
  std::string id;
  const bool named = MadeId(folder, name, &id);
  const int found = ItemInfo(ChildId(folder, name), entry, nullptr);
  entry->id = id;
  if (found != SUCCESS || named) return found;
  return Unnamed(ChildId(folder, name), extra);
}

int Protocol::Unnamed(const std::string &item, char **extra) {
  WriteLog(FrameLogger(), LOG_ERROR,
           "[PROTOCOL  ] %s id: [%s] : made, but its id would name another item", "Protocol::MadeId",
           item.c_str());
  SetReason(extra,
            "the item was stored, but another item of its folder shows the same name and no id "
            "can name this one apart");
  return static_cast<int>(INVALID_NAME);
}

std::string Protocol::ServerId(const std::string &id) {
  // An ASCII name is its own bytes on every server, but for the id names
  // (ASCII with "%XX") of names that show like another of their folder.
  if (!MayStandForOtherBytes(id)) return id;
  std::string folder;  // the server path of the names before this one
  std::string path;    // and with this one
  size_t start = 0;
  for (;;) {
    const size_t slash = id.find('/', start);
    const std::string name = id.substr(start, slash == std::string::npos ? slash : slash - start);
    std::string bytes = name;
    if (MayStandForOtherBytes(name)) {
      ListedIds::Lookup found = listedIds_.Find(folder, name, &bytes);
      if (found == ListedIds::Lookup::kUnlisted) {
        // An id of an earlier run (or of the host's profile): this run's
        // listing of the folder tells what the name stands for.
        FileList ignored;
        if (ListFolder(folder, &ignored, nullptr, nullptr, nullptr) == SUCCESS)
          found = listedIds_.Find(folder, name, &bytes);
      }
      if (found != ListedIds::Lookup::kListed) bytes = name;
    }
    path += bytes;
    if (slash == std::string::npos) return path;
    folder = path;
    path += '/';
    start = slash + 1;
  }
}

}  // namespace ftp
