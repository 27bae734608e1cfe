#pragma once
// The libcurl callbacks that join a cloud download to IFetchCallback::OnData
// and a cloud upload to ICacheIO::Read, and the outcome of each transfer.
//
//   Read:   DownloadWriteContext ctx(offset, length, handle, sink, lease->GetHandle());
//           CURLResponse r = lease->Perform(DownloadWriteCallback, &ctx);
//           return FinishDownload("Swift::Read", ctx, r, *lease);
//   Upload: UploadReadContext ctx(handle, source, file->size, lease->GetHandle());
//           CURLResponse r = lease->PerformPut(UploadReadCallback, &ctx, file->size);
//           int rc = FinishUpload("Swift::Upload", ctx, r, *lease);
//
// Downloads reach the sink in chunks of 65536 bytes at their file offsets
// (the last one shorter), never more than the length asked for, and only from
// a 2xx reply: a 200 (whole file) answer to a range is counted from file
// offset 0, so the bytes before the offset are skipped. The handle's progress
// is called after each chunk. A transfer stops when the host raises the
// handle's state above 3 (cancelled: 11).
//
// A whole-file read (WholeFileRead: the host's pipe from offset 0) asks the
// server for the whole file, not a range (SetByteRange, byte_range.h), and
// holds the server to the file's length rather than the listing's. Its body
// is the file only when it is the whole of it: a 200, or a 206 whose
// Content-Range runs from byte 0 to the last byte of the length it tells.
// Any other 206 stops the transfer at once: where its range tells another
// length than asked, that length is told (below); else (a part of a file of
// the asked length, or of one whose length it does not tell) it is not the
// file and answers 8, the part in words. A length the reply gives before
// its body (an HTTP 200's Content-Length of a body as stored, a whole 206's
// Content-Range, the size libcurl found for FTP or SFTP data) other than the
// one asked stops the transfer at once; a body that goes on past it is
// counted to its end; a body that ends short where the transfer marks its
// end (FTP's completion reply, SFTP's end of file, an HTTP 200's length or
// last chunk) is the whole file. Each is told to the sink
// (IWholeFileSink::OnFileLength) and answered 8. An HTTP body that ends with
// its connection, which could be cut there, fails as a short body; so does
// the body of a whole 206 that holds fewer (or more) bytes than its range
// names, however its end was marked: its range is the server's word on the
// file, and its body's count is no length of it.
//
// A whole-file read is made whatever length it asks, 0 included: a file
// listed empty may hold bytes by now (NothingToRead).
//
// Uploads pull straight into libcurl's buffer; the handle's transferred count
// and progress follow every pull. A source that fails, gives more than asked,
// or ends before the announced size aborts the request.
#include <curl/curl.h>

#include <cstdint>
#include <memory>
#include <string>

#include "common/whole_file_read.h"
#include "contract/host_services.h"

class CURLLogger;
struct CURLResponse;

// Size of the staging buffer and of the chunks handed to the sink.
constexpr uint32_t kTransferChunk = 65536;

struct DownloadWriteContext {
  DownloadWriteContext(uint64_t offset, uint64_t length, std::shared_ptr<_FS_HANDLE> handle,
                       IFetchCallback *sink, CURL *curl);
  ~DownloadWriteContext();
  DownloadWriteContext(const DownloadWriteContext &) = delete;
  DownloadWriteContext &operator=(const DownloadWriteContext &) = delete;

  uint64_t nextOffset;    // file offset of the next chunk handed to the sink
  uint64_t expected;      // bytes still to hand on (staged ones included)
  uint64_t offset;        // as requested
  uint64_t received = 0;  // every body byte libcurl handed to the callback
  std::shared_ptr<_FS_HANDLE> handle;
  std::unique_ptr<char[]> buffer;  // staging, kTransferChunk bytes
  uint32_t fill = 0;               // bytes staged
  IFetchCallback *sink;

  CURL *curl;              // for the reply's status and the speed
  uint64_t length;         // as requested
  long status = 0;         // HTTP status, read at the first body byte
  uint64_t skip = 0;       // body bytes before the range (a 200 to a range)
  uint64_t handed = 0;     // bytes handed to the sink
  bool cancelled = false;  // the callback saw the handle cancelled
  std::string errorBody;   // the start of a non-2xx body, for the log
  bool errorBodyCut = false;  // more of it came than errorBody keeps

  IWholeFileSink *whole = nullptr;  // set for a whole-file read: the sink
  bool httpBody = true;             // an HTTP reply's body (else FTP or SFTP data)
  bool lengthSeen = false;          // the reply's own length was looked at
  int64_t otherLength = -1;         // the reply's length, where it differs from the asked one
  uint64_t past = 0;                // body bytes past the asked length (whole-file read)
  bool wholePart = false;           // a 206 whose range is the whole file (whole-file read)
  int64_t partBytes = -1;           // the bytes such a 206's range names, where its body is counted against them
  std::string notWhole;             // a whole-file read answered with a part: which, in words
  // Bytes per second for progress, kept by a reader that runs the transfer
  // without libcurl (curl null).
  double speed = 0;
};

struct UploadReadContext {
  UploadReadContext(std::shared_ptr<_FS_HANDLE> handle, ICacheIO *source, uint64_t size,
                    CURL *curl);
  ~UploadReadContext();
  UploadReadContext(const UploadReadContext &) = delete;
  UploadReadContext &operator=(const UploadReadContext &) = delete;

  uint64_t sent = 0;  // bytes taken from the source
  std::shared_ptr<_FS_HANDLE> handle;
  ICacheIO *source;
  uint64_t remaining;  // bytes still to send

  CURL *curl;                 // for the speed given to progress
  uint64_t size;              // the announced size
  bool cancelled = false;     // the handle was cancelled
  bool sourceFailed = false;  // the source answered an error or too many bytes
  bool sourceShort = false;   // the source ended before the announced size
  // Bytes per second for progress, kept by a writer that runs the transfer
  // without libcurl (curl null).
  double speed = 0;
};

// The request record the frame passes to ICacheIO::Read: the host's four
// fields, then the transfer's handle, the bytes still to send and a zero.
struct CloudCacheRead : _CACHE_READ {
  std::shared_ptr<_FS_HANDLE> handle;
  uint64_t remaining = 0;
  uint32_t last = 0;
};

// libcurl write callback of every cloud Read; context = DownloadWriteContext.
// n accepted; 0 (libcurl error 23) once the transfer is cancelled.
size_t DownloadWriteCallback(char *data, size_t size, size_t count, void *context);

// libcurl read callback of every cloud Upload; context = UploadReadContext.
// Bytes supplied, 0 at the end of the body, CURL_READFUNC_ABORT when the
// transfer is cancelled or the source fails or runs short.
size_t UploadReadCallback(char *buffer, size_t size, size_t count, void *context);

// A whole-file read stopped on purpose at a reply that gave the file another
// length or only a part of it: the response made what the reply was (its
// status, libcurl's write error undone), so that a plug-in's own handling of
// replies and retries takes it as a reply and reaches FinishDownload, which
// tells the length or says which part came. Nothing changes for any other
// response.
void KeepStoppedReply(const DownloadWriteContext &ctx, CURLResponse *response);

// Every failed outcome below is logged in the house formats with `op` and
// the handle's last URL, and leaves its reason in words as the thread's
// pending failure text (failure_text.h) for the operation's extra text.

// The outcome of a download: hands a staged tail on. 0 when every asked byte
// reached the sink; 11 cancelled; 8 the body ended short, or (a whole-file
// read) the server gave the file another length, told to the sink, or sent
// a part of it; 1 a libcurl error or a status outside 200-299 (nothing of
// that body reached the sink; the text names the status with the reply's
// own reason phrase).
int FinishDownload(const char *op, DownloadWriteContext &ctx, const CURLResponse &response,
                   CURLLogger &request);
// The same for a transfer that no CURLLogger ran (`url` names it in the log).
int FinishDownload(const char *op, DownloadWriteContext &ctx, const CURLResponse &response,
                   const std::string &url);

// The outcome of an upload: 0 when the reply is 2xx and the whole size was
// sent; 11 cancelled; 8 the source failed or ran short; 1 a libcurl error, a
// status outside 200-299 or a body sent short.
int FinishUpload(const char *op, const UploadReadContext &ctx, const CURLResponse &response,
                 CURLLogger &request);

// The parts of FinishUpload for uploads that judge their reply themselves:
// what the read side saw (11 cancelled, 8 the source failed or ran short,
// else 0; `failed`: the transfer itself failed), and a body sent short of
// the size (1, else 0).
int UploadSideOutcome(const char *op, const UploadReadContext &ctx, bool failed, const std::string &url);
int NoteShortUpload(const char *op, const UploadReadContext &ctx, const std::string &url);
