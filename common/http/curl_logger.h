#pragma once
// The request that the authorisation library and the network plug-ins use: a
// CURLImpl that registers its error buffer, sends libcurl's trace into the log
// when the logger writes DEBUG lines, remembers the last full URL and writes
// one throughput line after each transfer. Secrets never reach the log (see
// hide_secrets.h). One thread at a time per object, as CURLImpl.
#include <functional>
#include <string>

#include "common/http/curl_impl.h"
#include "contract/ilogger.h"

class CURLLogger : public CURLImpl {
 public:
  // `log` is the deliverable's bound logger (null: nothing is logged and the
  // verbosity is left alone); it must outlive the request.
  explicit CURLLogger(ILogger *log = nullptr);
  ~CURLLogger() override;

  // As CURLImpl, each followed by one "[PERF      ]" line at DEBUG level, also
  // after a failed transfer.
  CURLResponse Perform(curl_write_callback write = nullptr, void *context = nullptr) override;
  CURLResponse PerformUpload(curl_read_callback read, void *context, int64_t size = -1) override;
  CURLResponse PerformString(const std::string &body) override;
  // As CURLImpl, remembering the URL for GetLastURL (so a failure names the
  // request's own URL) but writing no throughput line.
  CURLResponse PerformHead() override;
  CURLResponse PerformPut(curl_read_callback read, void *context, uint64_t size) override;

  // The logger of the next requests (null: none). For pooled handles whose
  // deliverable may bind another logger after they were made.
  void SetLogger(ILogger *logger) { log = logger; }
  ILogger *GetLogger() const { return log; }

  // For a URL whose query is itself a credential whatever its names (an
  // upload session's link): the trace and GetLastURL show "***" in place of
  // the query. Until Reset.
  void HideQuery(bool hide) { hideQuery = hide; }
  // As CURLImpl, and the query shows again.
  void Reset() override;

  // The full URL of the last perform with its query, unescaped, with its
  // secrets masked: for the callers' log and error texts.
  std::string GetLastURL() const { return lastURL; }
  // libcurl's error text of the last failed perform (also one run straight
  // on the handle), or "".
  std::string ErrorText() const { return errorBuffer; }
  // What a user should read of a failed transfer: the server's first refusal
  // (an FTP reply such as "550 Permission denied", seen through the trace)
  // since ClearRefusal, else ErrorText.
  std::string FailureDetail() const;
  void ClearRefusal() { lastRefusal.clear(); }
  // Trace on (VERBOSE and DebugCallback) when the logger's mask has bit 0,
  // off otherwise; nothing without a logger.
  void ApplyVerbosity();
  // libcurl's DEBUGFUNCTION; `self` is the CURLLogger. Always returns 0.
  static int DebugCallback(CURL *handle, curl_infotype type, char *data, size_t size, void *self);

  // The throughput lines, also for callers and tests that have a response in
  // hand. `requestSize` is the size the caller passed (-1 when none).
  static void WriteDownloadLine(ILogger *log, const std::string &url, const CURLResponse &response);
  static void WriteUploadLine(ILogger *log, const std::string &url, const CURLResponse &response,
                              int64_t requestSize);

 private:
  void RememberURL();
  // Remembers the URL and applies the verbosity around `perform`; anything
  // thrown is an answer with CURLE_OUT_OF_MEMORY.
  // Defined and used in curl_logger.cpp only.
  template <typename Fn>
  CURLResponse Logged(Fn perform);
  // The remembered URL without its query, for the throughput lines.
  std::string LoggedURL() const;

  ILogger *log;
  std::string lastURL;
  bool hideQuery = false;
  std::string hiddenQuery;  // the query as it goes out, while hidden
  std::string lastRefusal;  // the first 4xx/5xx reply line the trace saw
};
