// Between the ids the host keeps (UTF-8) and the server paths commands name.
#include "common/aerror.h"
#include "plugins/frame/file_list.h"
#include "plugins/ftp/ftp_protocol.h"
#include "plugins/ftp/server_path.h"

namespace ftp {

std::string Protocol::IdOf(const std::string &serverId) const {
  return ShownId(serverId, Charset());
}

void Protocol::NoteMade(const std::string &folder, const std::string &name) {
  listedIds_.Note(folder, IdName(name, Charset()), name);
}

int Protocol::MadeRecord(const std::string &folder, const std::string &name, _FS_FILE_V2 *entry) {
  NoteMade(folder, name);
  const int found = ItemInfo(ChildId(folder, name), entry, nullptr);
  entry->id = IdOf(entry->id);
  return found;
}

std::string Protocol::ServerId(const std::string &id) {
  // An ASCII name is its own bytes on every server.
  if (IsAscii(id)) return id;
  std::string folder;  // the server path of the names before this one
  std::string path;    // and with this one
  size_t start = 0;
  for (;;) {
    const size_t slash = id.find('/', start);
    const std::string name = id.substr(start, slash == std::string::npos ? slash : slash - start);
    std::string bytes = name;
    if (!IsAscii(name)) {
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
