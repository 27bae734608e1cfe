#pragma once
// How a cloud plug-in reads the outcome of one request and logs a failure in
// the house formats:
//   "[PROTOCOL  ] %s failed(%s) : %s"        libcurl error text, URL
//   "[PROTOCOL  ] %s failed(%d) : %s : %s"   HTTP status, URL, body
//   "[PROTOCOL  ] %s failed(%d) : %s"        HTTP status, URL (empty body)
// at ERROR level, with the operation's name ("Swift::GetFileInfo") and the
// handle's last URL (secrets masked by CURLLogger). Each failure also becomes
// the thread's pending failure text (failure_text.h), which the operation
// hands to its caller as the extra text.
#include <string>

class CURLLogger;
struct CURLResponse;

// True for a libcurl success with a status in 200-299.
bool ResponseOk(const CURLResponse &response);

// 0 when ResponseOk; otherwise logs and answers 11 (READ_CANCELED) for
// libcurl's "aborted by callback" (42), else 1 (FAILED).
int RequestOutcome(const char *op, const CURLLogger &request, const CURLResponse &response);

// The log lines alone. `body` is logged as given (the callers pass at most a
// few KiB); an empty body gives the short form.
void LogCurlFailure(const char *op, const std::string &url, const CURLResponse &response);
void LogStatusFailure(const char *op, const std::string &url, long status, const std::string &body);

// At most the first `limit` bytes of the response body, for a log line.
std::string BodyForLog(const CURLResponse &response, size_t limit = 4096);
