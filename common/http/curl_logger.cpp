/*
 * Wraps each CURLImpl perform with logging. Logged first rebuilds the masked URL, then switches
 * libcurl's trace on or off from the logger's mask, and only then runs the base perform; GET,
 * upload and string performs then add one throughput line. DebugCallback receives libcurl's trace,
 * keeps the first 4xx/5xx reply line for FailureDetail, and logs only info text and header lines
 * after masking. Exceptions inside Logged become a CURLE_OUT_OF_MEMORY response, and those in the
 * callback are swallowed, so none reach libcurl or the caller.
 */
#include "common/http/curl_logger.h"

#include <algorithm>
#include <cctype>

#include "common/http/hide_secrets.h"
#include "common/write_log.h"

CURLLogger::CURLLogger(ILogger *logger) : log(logger) {
  // Registering the buffer lets ErrorText and FailureDetail read libcurl's own failure text; the
  // test covers a request built without an easy handle.
  if (curl) curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, errorBuffer);
}

CURLLogger::~CURLLogger() = default;

void CURLLogger::RememberURL() {
  // Secrets are masked on the URL as it goes out (query values escaped), and
  // only then is every escape decoded: decoding first would let an escaped
  // "/" or "&" cut a password short of its mask.
  std::string built = BuildURL(true);
  hiddenQuery.clear();
  if (hideQuery) {
    // The query runs from '?' to '#' or the end: "h?x=1#f" gives query 1 and end 5, so hiddenQuery
    // is "x=1" and the URL becomes "h?***#f". hiddenQuery keeps the escaped form that the trace
    // lines will carry.
    const size_t query = built.find('?');
    if (query != std::string::npos) {
      const size_t end = std::min(built.find('#', query), built.size());
      hiddenQuery = built.substr(query + 1, end - query - 1);
      built.replace(query + 1, end - query - 1, "***");
    }
  }
  lastURL = Unescape(HideSecrets(built).c_str());
}

void CURLLogger::Reset() {
  CURLImpl::Reset();
  hideQuery = false;
  hiddenQuery.clear();
}

namespace {

// `text` with every occurrence of `secret` (when there is one) as "***".
std::string Masked(std::string text, const std::string &secret) {
  if (secret.empty()) return text;
  // The search resumes after the three inserted characters, so a secret that matches inside "***"
  // cannot be found again and loop forever.
  for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
    text.replace(at, secret.size(), "***");
  return text;
}

}  // namespace

// Without a '?', find returns npos and the whole URL is kept.
std::string CURLLogger::LoggedURL() const { return lastURL.substr(0, lastURL.find('?')); }

void CURLLogger::ApplyVerbosity() {
  if (!log || !curl) return;
  int mask = 0;
  try {
    // A logger that throws here leaves the mask at 0, so the trace is switched off.
    mask = log->GetLevelMask();
  } catch (...) {
  }
  if (mask & LOG_DEBUG) {
    curl_easy_setopt(curl.get(), CURLOPT_DEBUGFUNCTION, DebugCallback);
    curl_easy_setopt(curl.get(), CURLOPT_DEBUGDATA, static_cast<void *>(this));
    curl_easy_setopt(curl.get(), CURLOPT_VERBOSE, 1L);
  } else {
    // Clearing the debug function as well as VERBOSE stops trace calls once the logger no longer
    // asks for DEBUG.
    curl_easy_setopt(curl.get(), CURLOPT_VERBOSE, 0L);
    curl_easy_setopt(curl.get(), CURLOPT_DEBUGFUNCTION, static_cast<curl_debug_callback>(nullptr));
  }
}

int CURLLogger::DebugCallback(CURL *, curl_infotype type, char *data, size_t size, void *self) {
  try {
    CURLLogger *request = static_cast<CURLLogger *>(self);
    if (!request || !data || size == 0) return 0;
    // A server's refusal ("530 Login incorrect."): the reason a user reads.
    // The first one counts: what follows it (ABOR, QUIT) is clearing up.
    if (type == CURLINFO_HEADER_IN && request->lastRefusal.empty() && size > 4 && (data[0] == '4' || data[0] == '5') &&
        std::isdigit(static_cast<unsigned char>(data[1])) &&
        std::isdigit(static_cast<unsigned char>(data[2])) && (data[3] == ' ' || data[3] == '-')) {
      std::string line(data, size);
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
      request->lastRefusal = line;
    }
    if (!request->log) return 0;
    if (type != CURLINFO_TEXT && type != CURLINFO_HEADER_IN && type != CURLINFO_HEADER_OUT)
      return 0;  // bodies and TLS data are never logged
    const std::string raw(data, size);
    // raw is not empty here, because size 0 returned earlier.
    if (type != CURLINFO_TEXT && raw[0] == '\r') return 0;  // the blank line ending a block
    // An outgoing FTP PASS command is dropped whole, so the password never reaches the log.
    if (type == CURLINFO_HEADER_OUT && raw.compare(0, 5, "PASS ") == 0) return 0;
    // The hidden query is masked first, while the text is still escaped as sent, then HideSecrets
    // runs.
    const std::string text = HideSecrets(Masked(raw, request->hiddenQuery));
    switch (type) {
      case CURLINFO_TEXT:
        WriteLog(request->log, LOG_MESSAGE, "[NETWORK   ] [INFORMATION] %s", text.c_str());
        break;
      case CURLINFO_HEADER_IN:
        WriteLog(request->log, LOG_DEBUG, "[NETWORK   ] [HEADER   >>] %s", text.c_str());
        break;
      default:
        WriteLog(request->log, LOG_DEBUG, "[NETWORK   ] [HEADER   <<] %s", text.c_str());
        break;
    }
  } catch (...) {
  }
  return 0;
}

std::string CURLLogger::FailureDetail() const {
  // A server refusal wins over libcurl's generic text.
  return lastRefusal.empty() ? std::string(errorBuffer) : lastRefusal;
}

void CURLLogger::WriteDownloadLine(ILogger *logger, const std::string &url,
                                   const CURLResponse &response) {
  WriteLog(logger, LOG_DEBUG, "[PERF      ] Download %lldb/s : %s(%llu bytes)",
           static_cast<long long>(response.downloadSpeed), url.c_str(),
           static_cast<unsigned long long>(response.bodyLength));
}

void CURLLogger::WriteUploadLine(ILogger *logger, const std::string &url,
                                 const CURLResponse &response, int64_t requestSize) {
  WriteLog(logger, LOG_DEBUG, "[PERF      ] Upload %lldb/s / Download %lldb/s : %s(%lld / %llu bytes)",
           static_cast<long long>(response.uploadSpeed),
           static_cast<long long>(response.downloadSpeed), url.c_str(),
           static_cast<long long>(requestSize),
           static_cast<unsigned long long>(response.bodyLength));
}

template <typename Fn>
CURLResponse CURLLogger::Logged(Fn perform) {
  try {
    RememberURL();
    ApplyVerbosity();
    // The base perform's response is returned whatever its code, so the throughput line is written
    // after failures too.
    return perform();
  } catch (...) {
    CURLResponse response;
    // Only the code is set; the other response fields keep their defaults.
    response.code = CURLE_OUT_OF_MEMORY;
    return response;
  }
}

CURLResponse CURLLogger::Perform(curl_write_callback write, void *context) {
  return Logged([&] {
    CURLResponse response = CURLImpl::Perform(write, context);
    WriteDownloadLine(log, LoggedURL(), response);
    return response;
  });
}

CURLResponse CURLLogger::PerformUpload(curl_read_callback read, void *context, int64_t size) {
  return Logged([&] {
    CURLResponse response = CURLImpl::PerformUpload(read, context, size);
    // The size is logged as the caller passed it, -1 when unknown.
    WriteUploadLine(log, LoggedURL(), response, size);
    return response;
  });
}

CURLResponse CURLLogger::PerformString(const std::string &body) {
  return Logged([&] {
    CURLResponse response = CURLImpl::PerformString(body);
    WriteUploadLine(log, LoggedURL(), response, static_cast<int64_t>(body.size()));
    return response;
  });
}

CURLResponse CURLLogger::PerformHead() {
  // HEAD and PUT only remember the URL and set the trace; they write no throughput line.
  return Logged([this] { return CURLImpl::PerformHead(); });
}

CURLResponse CURLLogger::PerformPut(curl_read_callback read, void *context, uint64_t size) {
  return Logged([&] { return CURLImpl::PerformPut(read, context, size); });
}
