// What the keeping of the files of ours on the server (OurFiles) asks of
// it, through this object's commands.
#include "common/aerror.h"
#include "common/http/failure_text.h"
#include "common/iso_time.h"
#include "plugins/ftp/charset.h"
#include "plugins/ftp/ftp_protocol.h"
#include "plugins/ftp/server_path.h"

namespace ftp {

bool Protocol::RemoveOurs(const std::string &id, bool folder, std::string *reply) {
  // The reply to this very command, whatever failure the caller's
  // operation has pending, which stays pending.
  const std::string pending = PendingFailureText();
  NoteFailureText(std::string());
  const bool done = DeleteQuietly(id, folder);
  if (!done && reply) *reply = PendingFailureText();
  NoteFailureText(pending);
  return done;
}

int Protocol::LookAt(const std::string &id, _FS_FILE_V2 *record) {
  record->attr = FS_ATTR_FILE;
  return ItemRecord(id, record);
}

bool Protocol::ModifiedAt(const std::string &id, int64_t *modified) {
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
  return SendFile(id, nullptr, nullptr, 0, logName, started) == SUCCESS;
}

bool Protocol::RenameOurs(const std::string &from, const std::string &to) {
  return RenameItem(from, to, nullptr) == CURLE_OK;
}

std::string Protocol::LoginFolder() { return LoginFolderId(settings_); }

std::string Protocol::HostFolderId(const std::string &folder) { return IdOf(folder); }

std::string Protocol::ShownName(const std::string &name) { return NameFromServer(name, Charset()); }

}  // namespace ftp
