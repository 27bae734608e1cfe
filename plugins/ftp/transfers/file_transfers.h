#pragma once
// The transfer callbacks of the file-server plug-ins (ftp, sftp, webdav):
// a Read's body handed to IFetchCallback::OnData in 64 KiB chunks at their
// file offsets, and an Upload's body pulled from ICacheIO::Read, both through
// the cloud frame's staging (plugins/frame/transfer_callbacks.h), and the
// outcome of each transfer as these plug-ins answer it.
//
// Stable interface: the webdav plug-in links this library (ftptransfers).
//
//   auto ctx = NewReadContext(offset, length, handle, sink, easy, false);
//   curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnReadData);
//   curl_easy_setopt(easy, CURLOPT_WRITEDATA, ctx.get());
//   ... perform ...
//   return ReadOutcome("Protocol::Read", *ctx, code, request);   // 0, 11 or 8
//
//   _UPLOADCTX up(handle, source, size, easy);
//   curl_easy_setopt(easy, CURLOPT_READFUNCTION, OnUploadData);
//   curl_easy_setopt(easy, CURLOPT_READDATA, &up);
//   ... perform ...
//   return UploadOutcome("Protocol::Upload", up, code, request); // 0, 11, 22 or 9
#include <curl/curl.h>

#include <memory>

#include "plugins/frame/transfer_callbacks.h"

class CURLLogger;

// The download context of one Read: the position of the next byte handed
// on, the bytes still expected, the transfer handle, the 64 KiB staging
// buffer and its fill, and the sink.
using _RAWRITECTX = DownloadWriteContext;
// The upload context of one Upload: the bytes sent, the handle, the source
// and the file's size.
using _UPLOADCTX = UploadReadContext;

// A download context. `http`: the body is an HTTP reply, handed on only when
// its status is 2xx (a 200 to a range is counted from file offset 0). Plain
// FTP and SFTP transfers (`http` false) deliver the asked range, or for a
// whole-file read (WholeFileRead) the whole file, whose length libcurl may
// give before the body (SFTP's size).
std::unique_ptr<_RAWRITECTX> NewReadContext(uint64_t offset, uint64_t length,
                                            std::shared_ptr<_FS_HANDLE> handle,
                                            IFetchCallback *sink, CURL *easy, bool http);

// libcurl write callback of a Read (context = _RAWRITECTX): stages the bytes
// and hands every full 64 KiB chunk (and the last, shorter one) to the sink,
// calling the handle's progress after each; 0 once the handle is cancelled
// (libcurl then ends with 23).
size_t OnReadData(char *data, size_t size, size_t count, void *context);

// libcurl read callback of an Upload (context = _UPLOADCTX): pulls from the
// source, keeps the handle's transferred count and progress; aborts when the
// handle is cancelled, the source fails or ends before the size.
size_t OnUploadData(char *buffer, size_t size, size_t count, void *context);

// A Read's answer after libcurl's `code`, staged bytes handed on first: 0
// when every asked byte reached the sink; 11 cancelled; 8 anything else
// (the body ended short, the transfer failed). Failures are logged with `op`.
int ReadOutcome(const char *op, _RAWRITECTX &ctx, CURLcode code, CURLLogger &request);

// An Upload's answer after libcurl's `code`: 0 when libcurl succeeded and
// the whole size was sent; 11 cancelled; 22 refused by the server
// (CURLE_REMOTE_ACCESS_DENIED); 9 anything else (a failing or short source,
// a failed transfer). Failures are logged with `op`.
int UploadOutcome(const char *op, const _UPLOADCTX &ctx, CURLcode code, CURLLogger &request);
