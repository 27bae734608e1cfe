// Reads, uploads and file times.
#include <cstdio>
#include <functional>
#include <optional>

#include "common/aerror.h"
#include "common/guarded_call.h"
#include "common/http/failure_text.h"
#include "common/iso_time.h"
#include "common/write_log.h"
#include "plugins/ftp/command_channel.h"
#include "plugins/ftp/command_text.h"
#include "plugins/ftp/ftp_protocol.h"
#include "plugins/frame/frame_log.h"
#include "plugins/ftp/operation_reason.h"
#include "plugins/ftp/server_path.h"
#include "plugins/ftp/temporary_names.h"
#include "plugins/ftp/transfers/file_transfers.h"

namespace ftp {
namespace {

// libcurl's answers when the server refused a command (not a lost link).
bool Refused(CURLcode code) {
  return code == CURLE_QUOTE_ERROR || code == CURLE_REMOTE_ACCESS_DENIED;
}

// The write callback of an FTP read: the asked bytes go to the sink; once
// they all went, more body (a read that ends before the file does) stops the
// transfer, unless the read is of the whole file, whose every byte counts.
struct FtpReadContext {
  _RAWRITECTX *download = nullptr;
  bool stoppedEarly = false;
};

size_t OnFtpReadData(char *data, size_t size, size_t count, void *context) {
  FtpReadContext *ctx = static_cast<FtpReadContext *>(context);
  if (size * count > 0 && ctx->download->expected == 0 && !ctx->download->whole) {
    ctx->stoppedEarly = true;
    return 0;
  }
  return OnReadData(data, size, count, ctx->download);
}

// A source whose first read (the server took the upload command and asks
// for the first byte) is told first.
class FirstReadNoted final : public ICacheIO {
 public:
  FirstReadNoted(ICacheIO *source, std::function<void()> first)
      : source_(source), first_(std::move(first)) {}
  int Read(_CACHE_READ *request) override {
    if (first_) {
      first_();
      first_ = nullptr;
    }
    return source_->Read(request);
  }
  int Write(_CACHE_READ *chunk) override { return source_->Write(chunk); }

 private:
  ICacheIO *source_;
  std::function<void()> first_;
};

}  // namespace

std::string Protocol::TransferUrl(Connection &connection, const std::string &id,
                                  CommandList *changeInto, bool *leavesFolder) {
  *leavesFolder = false;
  if (IsSftp(settings_)) return ItemUrl(settings_, id);
  const std::string path = CommandPath(settings_, id);
  const NamedPath named = NameSafely(path);
  if (named.form == NamedPath::kWhole && named.whole == path) return ItemUrl(settings_, id);
  if (named.form == NamedPath::kUnsafe) return std::string();
  // "./~name": libcurl would take the "./" away.
  curl_easy_setopt(connection.Handle(), CURLOPT_PATH_AS_IS, 1L);
  if (named.form == NamedPath::kWhole) return CommandPathUrl(settings_, named.whole);
  // Changed into after libcurl's own changes of folder, just before the
  // transfer command, which names the item from there.
  changeInto->Add("CWD " + named.folder);
  curl_easy_setopt(connection.Handle(), CURLOPT_PREQUOTE, changeInto->get());
  *leavesFolder = true;
  return CommandPathUrl(settings_, named.name);
}

std::string Protocol::PrepareTransfer(Connection &connection, const std::string &id,
                                      CommandList *binary, CommandList *changeInto,
                                      bool *leavesFolder) {
  connection.Request()->SetSpeedLimit(speedLimit_.load());
  if (!IsSftp(settings_)) {
    binary->Add("TYPE I");
    curl_easy_setopt(connection.Handle(), CURLOPT_QUOTE, binary->get());
  }
  const std::string url = TransferUrl(connection, id, changeInto, leavesFolder);
  curl_easy_setopt(connection.Handle(), CURLOPT_URL, url.c_str());
  return url;
}

int Protocol::Read(const char *id, uint64_t offset, uint64_t length,
                   std::shared_ptr<_FS_HANDLE> handle, IFetchCallback *sink, char **extra) {
  return WithFailureText(extra, [&] {
    if (extra) *extra = nullptr;
    // An id no command may name is refused whatever the length: an empty
    // read of it would stand for a file that was never read.
    if (id && Refuses("Protocol::Read", id, PathRefusal(id, IsSftp(settings_)), extra))
      return static_cast<int>(INVALID_NAME);
    // A whole-file read goes to the server whatever length it asks, 0
    // included: a file listed empty may hold bytes by now.
    if (static_cast<int64_t>(length) < 0 || NothingToRead(sink, offset, length)) return static_cast<int>(SUCCESS);
    if (!id || !*id) {
      NoteFailureText("no file was named to read");
      return static_cast<int>(INVALID_PARAMETER);
    }
    if (!sink) return static_cast<int>(INVALID_PARAMETER);
    const std::string item = ServerId(id);
    if (Refuses("Protocol::Read", item, GlobRefusal(item), extra)) return static_cast<int>(INVALID_NAME);
    if (handle && handle->Cancelled()) return static_cast<int>(READ_CANCELED);
    WriteLog(FrameLogger(), LOG_DEBUG, "[PROTOCOL  ] %s [%s] offset %lld, length %lld",
             "Protocol::Read", item.c_str(), static_cast<long long>(offset),
             static_cast<long long>(length));
    if (IsSftp(settings_) && WholeFileRead(sink, offset)) return ReadWholeSftp(item, length, handle, sink);
    std::shared_ptr<ConnectionPool> pool;
    auto connection = Lend(&pool);
    if (!connection) return static_cast<int>(FAILED);
    CURL *h = connection->Handle();
    const bool sftp = IsSftp(settings_);
    int result;
    bool keep = true;
    {
      OptionReset reset(*connection);
      // No "TYPE I" of our own: libcurl sends it before a transfer whenever
      // the connection is not in binary mode yet (it tracks what its
      // listings set), a round trip less per file.
      connection->Request()->SetSpeedLimit(speedLimit_.load());
      CommandList changeInto;
      bool leavesFolder = false;
      const std::string url = TransferUrl(*connection, item, &changeInto, &leavesFolder);
      keep = !leavesFolder;
      curl_easy_setopt(h, CURLOPT_URL, url.c_str());
      auto ctx = NewReadContext(offset, length, handle, sink, h, false);
      FtpReadContext bounded;
      bounded.download = ctx.get();
      if (sftp) {
        char range[64];
        std::snprintf(range, sizeof range, "%llu-%llu", static_cast<unsigned long long>(offset),
                      static_cast<unsigned long long>(offset + length - 1));
        curl_easy_setopt(h, CURLOPT_RANGE, range);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnReadData);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, static_cast<void *>(ctx.get()));
      } else {
        // An FTP range makes libcurl abort the transfer after its last byte
        // and close the control connection, so the next file signs in again.
        // A start offset (REST) without an end keeps a whole-file read a
        // plain transfer; the length is kept by the callback.
        curl_easy_setopt(h, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(offset));
        // From the start, RETR needs no SIZE first: the callback counts the
        // bytes and a body that ends short still fails the read. (A later
        // start offset goes through SIZE and REST.)
        if (offset == 0) curl_easy_setopt(h, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnFtpReadData);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, static_cast<void *>(&bounded));
      }
      curl_easy_setopt(h, CURLOPT_NOBODY, 0L);
      CURLcode code = RunWithRetries(*connection, [&](CURLcode c) {
        if (c == CURLE_WRITE_ERROR && (bounded.stoppedEarly || ctx->otherLength >= 0)) return;
        WriteLog(FrameLogger(), LOG_ERROR, "[PROTOCOL  ] %s id: [%s] , exec error: [%d]",
                 "Protocol::Read", item.c_str(), static_cast<int>(c));
      });
      if (code == CURLE_WRITE_ERROR && bounded.stoppedEarly) {
        // Every asked byte arrived; the transfer was cut short on purpose and
        // its control connection may be gone with it.
        code = CURLE_OK;
        keep = false;
      }
      result = ReadOutcome("Protocol::Read", *ctx, code, *connection->Request());
      if (code != CURLE_OK) result = result == SUCCESS ? FILE_READ_FAILED : result;
    }
    if (result == SUCCESS && keep) pool->Release(connection);
    return result;
  });
}

int Protocol::SendFile(const std::string &id, const std::shared_ptr<_FS_HANDLE> &handle,
                       ICacheIO *source, int64_t size, const std::string &logName,
                       bool *started) {
  if (IsSftp(settings_)) return SendSftpFile(id, handle, source, size, logName, started);
  *started = false;
  std::shared_ptr<ConnectionPool> pool;
  auto connection = Lend(&pool);
  if (!connection) return FAILED;
  CURL *h = connection->Handle();
  int result;
  bool leavesFolder = false;
  {
    OptionReset reset(*connection);
    CommandList binary, changeInto;
    const std::string url = PrepareTransfer(*connection, id, &binary, &changeInto, &leavesFolder);
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    _UPLOADCTX ctx(handle, source, static_cast<uint64_t>(size), h);
    curl_easy_setopt(h, CURLOPT_READFUNCTION, OnUploadData);
    curl_easy_setopt(h, CURLOPT_READDATA, static_cast<void *>(&ctx));
    curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
    const CURLcode code = RunWithRetries(*connection, [&](CURLcode c) {
      WriteLog(FrameLogger(), LOG_ERROR, "[PROTOCOL  ] %s id: [%s] , exec error: [%d]",
               "Protocol::Upload", logName.c_str(), static_cast<int>(c));
    });
    // The source was asked only once the server had taken the upload
    // command (so the file may already hold some of it).
    *started = ctx.sent > 0 || ctx.cancelled || ctx.sourceFailed || ctx.sourceShort ||
               (code == CURLE_OK && size == 0);
    result = UploadOutcome("Protocol::Upload", ctx, code, *connection->Request());
  }
  if (result == SUCCESS && !leavesFolder) pool->Release(connection);
  return result;
}

CURLcode Protocol::RenameItem(const std::string &fromId, const std::string &toId,
                              const std::function<void(CURLcode)> &logFailure) {
  const std::string from = CommandPath(settings_, fromId);
  const std::string to = CommandPath(settings_, toId);
  if (IsSftp(settings_))
    return RunCommands({"rename " + SftpQuoted(from) + " " + SftpQuoted(to)}, logFailure);
  return RunPathCommands({{"RNFR", from}, {"RNTO", to}}, logFailure);
}

int Protocol::ReplaceWith(std::string *tempId, const std::string &targetId,
                          const _FS_FILE_V2 &stored, bool *refusedHere) {
  *refusedHere = false;
  const std::string folder = ParentId(targetId);
  auto logFailure = [&](CURLcode c) {
    WriteLog(FrameLogger(), LOG_ERROR, "[PROTOCOL  ] %s src: [%s] , target: [%s] exec error: [%d]",
             "Protocol::Move", tempId->c_str(), targetId.c_str(), static_cast<int>(c));
  };
  // A new file (the usual case) is renamed at once.
  const CURLcode code = RenameItem(*tempId, targetId, nullptr);
  if (code == CURLE_OK) {
    ours_.NoteRenameDoneIn(folder);
    return SUCCESS;
  }
  if (!Refused(code)) {
    logFailure(code);
    return FILE_WRITE_FAILED;
  }
  const std::string refusal = PendingFailureText();
  // Refused: the server will not rename over an existing file, or refuses
  // this name, this file or every rename here. Only a file stands aside (a
  // folder of the name stays where it is).
  _FS_FILE_V2 old;
  const int found = ItemRecord(targetId, &old);
  if ((found == SUCCESS && old.IsFolder()) || (found != SUCCESS && found != FILE_NOT_FOUND)) {
    logFailure(code);
    return FILE_WRITE_FAILED;
  }
  if (found == SUCCESS && IsSftp(settings_) && !old.modtime.empty() && old.size == stored.size &&
      old.modtime == stored.modtime) {
    // An SFTP server that renames by linking the new name and then
    // unlinking the old, refused the unlink: the name holds the new file,
    // and ours stays as its second name. Later uploads into the folder go
    // straight to their names, leaving no such name.
    WriteLog(FrameLogger(), LOG_WARNING,
             "[PROTOCOL  ] %s the rename left both names: [%s] holds the new file, [%s] stays",
             "Protocol::Upload", targetId.c_str(), tempId->c_str());
    ours_.NoteRenamesRefusedIn(folder);
    ours_.DiscardTemporary(folder, *tempId);
    NoteFailureText(std::string());
    return SUCCESS;
  }
  if (found == FILE_NOT_FOUND)
    return RenameRightShown(tempId, targetId, "the server refuses this name", refusal, refusedHere);
  ours_.NoteAsideNeededIn(folder);
  // On SFTP the user's file is moved aside only where a rename of ours was
  // done: our own temporary shows it first (a server renaming by linking
  // leaves both names where it cannot unlink, which must never give the
  // user's file a name of ours).
  std::optional<OurFiles::Live> moving;
  if (IsSftp(settings_) && !ours_.RenameDoneIn(folder)) {
    const std::string movedId = ChildId(folder, TemporaryName(LastName(targetId)));
    moving.emplace(ours_, movedId);  // still being written to its name, for listings meanwhile
    NoteFailureText(std::string());
    const CURLcode moved = MoveOurTemporary(tempId, movedId);
    if (moved != CURLE_OK) {
      *refusedHere = Refused(moved);
      NoteFailureText(refusal);
      return FILE_WRITE_FAILED;
    }
  }
  // The old file keeps its bytes under an aside name of ours until the new
  // one is in place, and comes back when that fails.
  const std::string asideId = ChildId(folder, AsideName(LastName(targetId)));
  NoteFailureText(std::string());
  const CURLcode aside = RenameItem(targetId, asideId, nullptr);
  if (Refused(aside)) {
    const std::string asideRefusal = PendingFailureText();
    // A name the refused rename left after all is a second name of the
    // user's file: ours, which goes (and is said where it stays).
    _FS_FILE_V2 left;
    if (ItemRecord(asideId, &left) == SUCCESS && !left.IsFolder()) ours_.AsideDone(asideId);
    NoteFailureText(asideRefusal);
    return RenameRightShown(tempId, targetId, "the server will not let this file be replaced",
                            asideRefusal, refusedHere);
  }
  // A rename whose answer was lost may have been made: the old file goes
  // back in both cases.
  const CURLcode placed = aside == CURLE_OK ? RenameItem(*tempId, targetId, logFailure) : aside;
  if (placed != CURLE_OK) {
    const std::string reply = PendingFailureText();
    if (RenameItem(asideId, targetId, nullptr) != CURLE_OK && aside == CURLE_OK) {
      WriteLog(FrameLogger(), LOG_ERROR,
               "[PROTOCOL  ] %s the old file could not be put back: it is kept as [%s]",
               "Protocol::Upload", asideId.c_str());
      NoteFailureText("the old file could not be put back and is kept as \"" +
                      LastName(asideId) + "\"" + (reply.empty() ? "" : ": " + reply));
      ours_.KeepAside(asideId, targetId);
    }
    return FILE_WRITE_FAILED;
  }
  ours_.NoteRenameDoneIn(folder);
  ours_.AsideDone(asideId);
  return SUCCESS;
}

CURLcode Protocol::MoveOurTemporary(std::string *tempId, const std::string &movedId) {
  const CURLcode code = RenameItem(*tempId, movedId, nullptr);
  if (code == CURLE_OK) {
    ours_.NoteRenameDoneIn(ParentId(movedId));
    *tempId = movedId;
    return code;
  }
  if (!Refused(code)) return code;
  // Not even our own temporary is renamed here. A server renaming by
  // linking the new name first may leave it beside the old where it
  // cannot unlink: a second name of ours, which goes too (and is said
  // where it stays, noted as in a folder that refuses renames).
  const std::string refusal = PendingFailureText();
  ours_.NoteRenamesRefusedIn(ParentId(movedId));
  _FS_FILE_V2 left;
  if (IsSftp(settings_) && ItemRecord(movedId, &left) == SUCCESS && !left.IsFolder())
    ours_.DiscardTemporary(ParentId(movedId), movedId);
  NoteFailureText(refusal);
  return code;
}

int Protocol::RenameRightShown(std::string *tempId, const std::string &targetId,
                               const std::string &why, const std::string &reply,
                               bool *refusedHere) {
  *refusedHere = false;
  const std::string movedId = ChildId(ParentId(*tempId), TemporaryName(LastName(targetId)));
  NoteFailureText(std::string());
  const CURLcode code = MoveOurTemporary(tempId, movedId);
  if (code == CURLE_OK) {
    // The account renames here: the server refused this one name or file.
    WriteLog(FrameLogger(), LOG_ERROR, "[PROTOCOL  ] %s %s: [%s] %s", "Protocol::Upload",
             why.c_str(), targetId.c_str(), reply.c_str());
    NoteFailureText(reply.empty() ? why : why + ": " + reply);
    return ACCESS_DENIED;
  }
  *refusedHere = Refused(code);
  NoteFailureText(reply);
  return FILE_WRITE_FAILED;
}

int Protocol::ItemRecord(const std::string &id, _FS_FILE_V2 *record) {
  const int info = ItemInfo(id, record, nullptr);
  // A server without SIZE tells the size in its listing only, and one that
  // gives folders a time (MDTM) too says only there what the item is.
  if (info == SUCCESS && record->size < 0 && !IsSftp(settings_))
    return InfoFromParentListing(id, record);
  return info;
}

int Protocol::StoredRecord(const std::string &id, int64_t size, _FS_FILE_V2 *stored,
                           bool *cut) {
  *cut = false;
  stored->attr = FS_ATTR_FILE;
  const int info = ItemRecord(id, stored);
  if (info != SUCCESS) return info;
  if (stored->size == size) return SUCCESS;
  // The server confirmed the transfer but kept another size (an FTPS data
  // connection reset before its last bytes were read is answered 226 too).
  WriteLog(FrameLogger(), LOG_ERROR, "[PROTOCOL  ] %s id: [%s] stored %lld of %lld bytes",
           "Protocol::Upload", id.c_str(), static_cast<long long>(stored->size),
           static_cast<long long>(size));
  NoteFailureText("the server stored " + std::to_string(stored->size) + " of " +
                  std::to_string(size) + " bytes");
  *cut = true;
  return FILE_WRITE_FAILED;
}

int Protocol::Upload(const char *parent, std::shared_ptr<_FS_HANDLE> handle, ICacheIO *source,
                     _FS_FILE_V2 *file, int, char **extra) {
  return WithFailureText(extra, [&] {
    const std::string given = parent ? parent : "";
    if (!file) return static_cast<int>(INVALID_PARAMETER);
    WriteLog(FrameLogger(), LOG_DEBUG, "[PROTOCOL  ] %s id [%s], name [%s]", "Protocol::Upload",
             given.c_str(), file->filename.c_str());
    if (extra) *extra = nullptr;
    const bool sftp = IsSftp(settings_);
    if (Refuses("Protocol::Upload", given, PathRefusal(given, sftp), extra) ||
        Refuses("Protocol::Upload", file->filename, NameRefusal(file->filename, sftp), extra) ||
        Refuses("Protocol::Upload", file->filename, OwnNameRefusal(file->filename), extra))
      return static_cast<int>(INVALID_NAME);
    if (!source || file->size < 0) return static_cast<int>(INVALID_PARAMETER);
    if (handle && handle->Cancelled()) return static_cast<int>(READ_CANCELED);
    const std::string folder = ServerId(given);
    std::string name;
    if (!ServerName(folder, file->filename, &name, extra)) return static_cast<int>(INVALID_NAME);
    const std::string targetId = ChildId(folder, name);
    // The temporary beside it is named as the folder is.
    if (Refuses("Protocol::Upload", targetId, GlobRefusal(targetId), extra))
      return static_cast<int>(INVALID_NAME);
    bool started = false;
    bool cut = false;
    int result = FAILED;
    _FS_FILE_V2 stored;
    // The temporary, its rename and a store straight to the name, as sent.
    const std::string anyTempId = ChildId(folder, TemporaryName(name));
    if (!WritesNamesAsSent({{{"STOR", anyTempId}},
                             {{"RNFR", anyTempId}, {"RNTO", targetId}},
                             {{"STOR", targetId}}},
                            extra) ||
        !FolderNamedAsListed(folder, extra))
      return static_cast<int>(INVALID_NAME);
    // Known as being written while this upload runs: a copy the server
    // stores for another write is never taken for it.
    {
      std::lock_guard<std::mutex> lock(uploadingMutex_);
      uploading_.insert(targetId);
    }
    struct Unmark {
      Protocol &protocol;
      const std::string &id;
      ~Unmark() {
        std::lock_guard<std::mutex> lock(protocol.uploadingMutex_);
        protocol.uploading_.erase(protocol.uploading_.find(id));
      }
    } unmark{*this, targetId};
    NameWatch watch;
    WatchNames(folder, name, &watch);
    if (TakesNameForAnother(folder, name, watch)) {
      SetReason(extra, "the server does not keep this name: it takes it for another file of "
                       "the folder, which would be overwritten, so nothing is written");
      return static_cast<int>(INVALID_NAME);
    }
    bool direct = ours_.RenamesRefusedIn(folder);
    // A large file is sent once: where renames are not known to work in
    // the folder yet, an empty file of ours shows it first (one at a time).
    if (!direct && file->size > kLearnedFirst && ours_.RenamesToLearnIn(folder)) {
      const std::unique_lock<std::mutex> one = ours_.LearnRenames(folder);
      direct = ours_.RenamesRefusedIn(folder) ||
               (ours_.RenamesToLearnIn(folder) && RenamesRefusedShown(folder, name));
    }
    if (!direct) {
      const Through through =
          SendThroughTemporary(folder, name, targetId, handle, source, file->size, &stored, &cut,
                               &result);
      if (through == Through::kEnd) return result;
      direct = through == Through::kDirect;
    }
    if (direct) {
      // Sent straight to a link's name, the file would be written to what
      // the link leads to, another name (a rename replaces the link itself):
      // a name goes straight only once it is known to be no link.
      bool told = true;
      const bool link = NamesLink(folder, name, &told);
      if (!told) {
        SetReason(extra, "this folder takes files only straight to their names, and its listing "
                         "that would show whether the name is a link (the file would then be "
                         "written to what it leads to) could not be read, so nothing is written");
        return static_cast<int>(FILE_WRITE_FAILED);
      }
      if (link) {
        SetReason(extra, "the name is a link on the server, and this folder takes files only "
                         "straight to their names: the file would be written to what the link "
                         "leads to, so nothing is written");
        return static_cast<int>(ACCESS_DENIED);
      }
      // Noted once the server took the file and asks for its first byte
      // (the old file is lost from then on), so that a later run can tell
      // the copy is incomplete if this write is cut, the program killed.
      FirstReadNoted noted(source, [&] { ours_.NoteDirectWrite(folder, targetId, file->size); });
      bool elsewhere = false;
      result = SendOnto(folder, targetId, handle, source, &noted, file->size, name, &started,
                        &elsewhere);
      // A partial file is not a copy: it goes (the old one is lost already);
      // a name the server did not write to holds what it held.
      if (result != SUCCESS) {
        if (started && !elsewhere) DeleteQuietly(targetId);
        return TellIncompleteCopy(targetId, result);
      }
      result = StoredRecord(targetId, file->size, &stored, &cut);
      if (result == SUCCESS) ours_.DirectWriteDone(targetId);
    }
    if (result == FILE_NOT_FOUND)
      return NotStoredUnderName(folder, name, watch, file->size, false, extra);
    if (result != SUCCESS) {
      // A record that cannot be read back leaves the file as it is. A short
      // file sent straight to the name is ours and goes; ours renamed in was
      // whole, so another size there is another client's file, which stays.
      if (cut && direct) DeleteQuietly(targetId);
      return direct ? TellIncompleteCopy(targetId, result) : result;
    }
    ours_.RemoveKeptAside(targetId);
    // The stored record under the file's own name, with an id that leads
    // to no other item.
    std::string madeId;
    if (!MadeId(folder, name, &madeId)) return Unnamed(targetId, extra);
    file->id = madeId;
    file->attr = FS_ATTR_FILE;
    file->size = stored.size;
    file->crtime = stored.crtime;
    file->lasttime = stored.lasttime;
    file->modtime = stored.modtime;
    return static_cast<int>(SUCCESS);
  });
}

Protocol::Through Protocol::SendThroughTemporary(const std::string &folder, const std::string &name,
                                                 const std::string &targetId,
                                                 const std::shared_ptr<_FS_HANDLE> &handle,
                                                 ICacheIO *source, int64_t size,
                                                 _FS_FILE_V2 *stored, bool *cut, int *result) {
  bool started = false;
  // Where files of ours stay in the folder (their removal refused), the
  // upload writes over one of them rather than beside them, so that what
  // stays of ours there never grows.
  std::string reused = ours_.TakeStuck(folder);
  std::string tempId = reused;
  if (!reused.empty()) {
    bool elsewhere = false;
    *result = SendOnto(folder, tempId, handle, source, source, size, name, &started, &elsewhere);
    if (*result != SUCCESS && (!started || elsewhere)) {
      // Not written over (or the server stored the write under a name of
      // its own): it stays as it was, and a temporary of its own goes
      // beside it as anywhere; from the file's start where its bytes went
      // to the server's copy already.
      ours_.ReturnStuck(reused, true);
      if (handle && handle->Cancelled()) return Through::kEnd;
      NoteFailureText(std::string());
      if (started) {
        *result = RETRY_UPLOAD;
        return Through::kEnd;
      }
      reused.clear();
      tempId.clear();
    }
  }
  if (tempId.empty() && ours_.ReplaceAddsOneIn(folder)) {
    // Where nothing of ours goes away nor is written over, a file that
    // replaces another would leave one more old copy aside for good: a
    // file standing under the name is not replaced.
    _FS_FILE_V2 there;
    if (ItemRecord(targetId, &there) == SUCCESS && !there.IsFolder()) {
      WriteLog(FrameLogger(), LOG_ERROR,
               "[PROTOCOL  ] %s id: [%s] : not replaced, the old copy could not go",
               "Protocol::Upload", targetId.c_str());
      NoteFailureText("the server will not let this file be written over, and in this folder "
                      "an old copy moved aside stays (its removal is refused), so the file is "
                      "not replaced: no more copies of ours stay");
      *result = ACCESS_DENIED;
      return Through::kEnd;
    }
    NoteFailureText(std::string());
  }
  // The reused file, once done with: forgotten where it left its name (or
  // is gone), else still one of ours that stays.
  bool left = false;
  struct Settle {
    OurFiles &ours;
    const std::string &reused;
    const std::string &tempId;
    const bool &left;
    ~Settle() {
      if (reused.empty()) return;
      if (left || tempId != reused)
        ours.Reused(reused);
      else
        ours.ReturnStuck(reused, false);
    }
  } settle{ours_, reused, tempId, left};
  std::optional<OurFiles::Live> live;
  if (tempId.empty()) {
    tempId = ChildId(folder, TemporaryName(name));
    live.emplace(ours_, tempId);
    *result = SendFile(tempId, handle, source, size, name, &started);
  }
  // Its size is checked before it replaces the old file.
  if (*result == SUCCESS) *result = StoredRecord(tempId, size, stored, cut);
  if (*result != SUCCESS) {
    left = ours_.DiscardTemporary(folder, tempId, started);
    // The temporary name itself was refused before any byte went out.
    return *result != ACCESS_DENIED || started ? Through::kEnd : Through::kDirect;
  }
  // The server is there: earlier uploads' leftovers of this file go.
  ours_.RemoveOwnLeftovers(folder, name);
  bool refusedHere = false;
  const int replaced = ReplaceWith(&tempId, targetId, *stored, &refusedHere);
  if (replaced != SUCCESS) {
    // Not even our own temporary can be renamed in this folder: send the
    // file again, straight to its name, as every later upload into this
    // folder (only) goes; the temporary that stays says so in its note.
    if (refusedHere) {
      WriteLog(FrameLogger(), LOG_WARNING,
               "[PROTOCOL  ] %s renames refused in the folder, uploading straight to the "
               "names there: [%s]",
               "Protocol::Upload", folder.c_str());
      ours_.NoteRenamesRefusedIn(folder);
    }
    left = ours_.DiscardTemporary(folder, tempId);
    *result = refusedHere ? RETRY_UPLOAD : replaced;
    return Through::kEnd;
  }
  left = true;  // under the target's name now
  // The server answered the rename; the file must be there under its name.
  *result = StoredRecord(targetId, size, stored, cut);
  return Through::kTail;
}

bool Protocol::RenamesRefusedShown(const std::string &folder, const std::string &name) {
  const std::string pending = PendingFailureText();
  std::string tempId = ChildId(folder, TemporaryName(name));
  const std::string movedId = ChildId(folder, TemporaryName(name));
  OurFiles::Live stored(ours_, tempId), moved(ours_, movedId);
  bool started = false;
  CURLcode move = CURLE_SEND_ERROR;  // not asked
  const int sent = SendFile(tempId, nullptr, nullptr, 0, name, &started);
  if (sent == SUCCESS) move = MoveOurTemporary(&tempId, movedId);
  const bool refused = Refused(move);
  if (refused)
    WriteLog(FrameLogger(), LOG_WARNING,
             "[PROTOCOL  ] %s renames refused in the folder, shown by an empty file of ours, "
             "uploading straight to the names there: [%s]",
             "Protocol::Upload", folder.c_str());
  // The empty file goes, under whichever name it stands: a store or a move
  // that got no answer may have been made all the same.
  if (started || (sent != SUCCESS && sent != ACCESS_DENIED)) ours_.DiscardTemporary(folder, tempId);
  if (sent == SUCCESS && move != CURLE_OK && !refused) ours_.DiscardTemporary(folder, movedId);
  NoteFailureText(pending);
  return refused;
}

int Protocol::TellIncompleteCopy(const std::string &targetId, int result) {
  const std::string incomplete = ours_.IncompleteCopy(targetId);
  if (incomplete.empty()) return result;
  const std::string reply = PendingFailureText();
  NoteFailureText(reply.empty() ? incomplete : incomplete + ": " + reply);
  return result;
}

int Protocol::SetFileTime(const char *id, std::string, std::string lasttime, std::string modtime,
                          _FS_FILE_V2 *out, char **extra) {
  return GuardedCall([&] {
    const std::string given = id ? id : "";
    WriteLog(FrameLogger(), LOG_DEBUG, "[PROTOCOL  ] %s id: [%s]", "Protocol::SetFileTime",
             given.c_str());
    const bool sftp = IsSftp(settings_);
    // FTP sets times with MFMT, else with "MDTM <time> <name>" where the
    // server takes that form; SFTP through the item's attributes.
    if (!sftp && !mfmt_.load() && mdtmSet_.load() == kMdtmSetRefused)
      return static_cast<int>(NOT_SUPPORTED);
    if (extra) *extra = nullptr;
    if (Refuses("Protocol::SetFileTime", given, PathRefusal(given, true), extra))
      return static_cast<int>(INVALID_NAME);
    unsigned short y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    char tail = 0;
    // Six numbers, nothing else before the first extra character.
    if (std::sscanf(modtime.c_str(), "%hu-%hu-%huT%hu:%hu:%hu%c", &y, &mo, &d, &h, &mi, &s,
                    &tail) < 6)
      return static_cast<int>(INVALID_PARAMETER);
    const std::string item = ServerId(given);
    if (Refuses("Protocol::SetFileTime", item, GlobRefusal(item), extra))
      return static_cast<int>(INVALID_NAME);
    int result;
    if (sftp) {
      const int64_t modified = IsoTimeToUnix(modtime);
      const int64_t accessed = IsoTimeToUnix(lasttime);
      result = SftpSetTimes(item, accessed > 0 ? accessed : modified, modified);
    } else {
      char stamp[32];
      std::snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d", y, mo, d, h, mi, s);
      result = mfmt_.load() ? FtpSetTime("MFMT", stamp, item) : MdtmSetTime(stamp, item, modtime);
    }
    if (result != SUCCESS) return result;
    if (out) {
      out->modtime = modtime;
      out->lasttime = lasttime;
    }
    return static_cast<int>(SUCCESS);
  });
}

int Protocol::FtpSetTime(const char *verb, const std::string &stamp, const std::string &item) {
  const CURLcode code = RunPathCommands(
      {{std::string(verb) + " " + stamp, CommandPath(settings_, item)}},
      [&](CURLcode c) {
        WriteLog(FrameLogger(), LOG_ERROR, "[PROTOCOL  ] %s src: [%s]  exec error: [%d]",
                 "Protocol::SetFileTime", item.c_str(), static_cast<int>(c));
      },
      true);
  return code == CURLE_OK ? SUCCESS : FAILED;
}

int Protocol::MdtmSetTime(const std::string &stamp, const std::string &item,
                          const std::string &modtime) {
  const int set = FtpSetTime("MDTM", stamp, item);
  if (mdtmSet_.load() == kMdtmSetTaken) return set;
  // Not known yet: a server without the setting form refuses it, or reads
  // the time as part of a name; only a time read back proves it was set.
  _FS_FILE_V2 info;
  const bool proven = set == SUCCESS && FtpGetInfo(item, &info) == SUCCESS &&
                      IsoTimeToUnix(info.modtime) == IsoTimeToUnix(modtime);
  if (!proven && set == SUCCESS) return FAILED;  // the item may simply be gone
  mdtmSet_ = proven ? kMdtmSetTaken : kMdtmSetRefused;
  if (!proven)
    WriteLog(FrameLogger(), LOG_WARNING, "[PROTOCOL  ] %s the server sets no times with MDTM",
             "Protocol::SetFileTime");
  return proven ? SUCCESS : NOT_SUPPORTED;
}

int Protocol::SftpSetTimes(const std::string &item, int64_t accessed, int64_t modified) {
  if (modified < 0 || modified > 0xFFFFFFFFLL) return INVALID_PARAMETER;  // 32-bit on the wire
  std::shared_ptr<ConnectionPool> pool;
  auto connection = Lend(&pool);
  if (!connection) return FAILED;
  SshStatSession *session = connection->StatSession();
  const int result =
      session ? session->SetTimes(CommandPath(settings_, item), accessed, modified) : FAILED;
  if (result != SUCCESS) {
    WriteLog(FrameLogger(), LOG_ERROR, "[PROTOCOL  ] %s src: [%s]  exec error: [%d]",
             "Protocol::SetFileTime", item.c_str(), result);
    if (result != FILE_NOT_FOUND) return FAILED;  // the session goes with the connection
  }
  pool->Release(connection);
  return result == SUCCESS ? SUCCESS : FAILED;
}

}  // namespace ftp
