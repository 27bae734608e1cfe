// What the keeping of the files of ours on the server (OurFiles) asks of
// it, through this object's commands.
#include "common/aerror.h"
#include "common/http/failure_text.h"
#include "common/iso_time.h"
#include "plugins/ftp/charset.h"
#include "plugins/ftp/ftp_protocol.h"
#include "plugins/ftp/server_path.h"

namespace ftp {
namespace {

// For its lifetime, the failure text the caller's operation had pending is
// put away (commands about our own files start with none), and it is
// pending again afterwards: their replies never become the operation's
// reason, nor its reason theirs.
class AsideFailureText {
 public:
  AsideFailureText() : kept_(PendingFailureText()) { NoteFailureText(std::string()); }
  ~AsideFailureText() { NoteFailureText(kept_); }
  AsideFailureText(const AsideFailureText &) = delete;
  AsideFailureText &operator=(const AsideFailureText &) = delete;

 private:
  std::string kept_;
};

}  // namespace

OurFilesServer::Removal Protocol::RemoveOurs(const std::string &id, bool folder,
                                             std::string *reply) {
  AsideFailureText aside;
  const CURLcode code = RemoveItem(id, folder, nullptr);
  if (code == CURLE_OK) return Removal::kDone;
  if (reply) *reply = PendingFailureText();
  // The server answered the command with a refusal; anything else is a
  // connection that failed before it could.
  return code == CURLE_QUOTE_ERROR || code == CURLE_REMOTE_ACCESS_DENIED ? Removal::kRefused
                                                                          : Removal::kUnanswered;
}

int Protocol::LookAt(const std::string &id, _FS_FILE_V2 *record) {
  AsideFailureText aside;
  record->attr = FS_ATTR_FILE;
  return ItemRecord(id, record);
}

bool Protocol::ModifiedAt(const std::string &id, int64_t *modified) {
  AsideFailureText aside;
  _FS_FILE_V2 info;
  info.id = id;
  // MDTM (UTC, to the second) or the SFTP attributes: never a listing's
  // text, which some servers write in their local time or to the minute.
  const int result = IsSftp(settings_) ? SftpStat(id, &info) : FtpGetInfo(id, &info);
  if (result != SUCCESS || info.IsFolder() || info.modtime.empty()) return false;
  *modified = IsoTimeToUnix(info.modtime);
  return *modified > 0;
}

bool Protocol::StoreEmpty(const std::string &id, const std::string &logName, bool *started) {
  AsideFailureText aside;
  return SendFile(id, nullptr, nullptr, 0, logName, started) == SUCCESS;
}

bool Protocol::RenameOurs(const std::string &from, const std::string &to) {
  AsideFailureText aside;
  return RenameItem(from, to, nullptr) == CURLE_OK;
}

std::string Protocol::LoginFolder() { return LoginFolderId(settings_); }

std::string Protocol::HostFolderId(const std::string &folder) { return IdOf(folder); }

std::string Protocol::ShownName(const std::string &name) { return NameFromServer(name, Charset()); }

}  // namespace ftp
