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

#include "common/aerror.h"
#include "common/http/failure_text.h"

class CURLLogger;
class ServiceHosts;
struct CURLResponse;

// True for a libcurl success with a status in 200-299.
bool ResponseOk(const CURLResponse &response);

// 0 when ResponseOk; otherwise logs and answers 11 (READ_CANCELED) for
// libcurl's "aborted by callback" (42), else 1 (FAILED).
int RequestOutcome(const char *op, const CURLLogger &request, const CURLResponse &response);

// The log lines, each failure also made the pending failure text (libcurl's
// error text; ReplyFailureText with `body`). `body` is logged as given (the
// callers pass at most a few KiB); an empty body gives the short form and a
// text without the service's message.
void LogCurlFailure(const char *op, const std::string &url, const CURLResponse &response);
void LogStatusFailure(const char *op, const std::string &url, const CURLResponse &reply,
                      const std::string &body);

// At most the first `limit` bytes of the response body, for a log line. A
// longer body is masked whole (hide_secrets.h) before it is cut, so that no
// secret the cut splits shows in part, and cut between characters.
std::string BodyForLog(const CURLResponse &response, size_t limit = 4096);

// The one wording every cloud plug-in gives a token the service refused,
// with the service's status and message:
//   "the service refused the sign-in (401 Unauthorized: <message>)"
std::string RefusedTokenText(long status, const std::string &reason, const std::string &body);
// What a cloud plug-in tells the user about a reply outside 2xx: the wording
// above for a 401, else the status with the reply's own reason phrase (the
// standard one when it sent none) and the service's message read from
// `body` (the reply's body, or the start of an error page a download's
// callback kept aside; "" for none).
std::string ReplyFailureText(const CURLResponse &reply, const std::string &body);
// The same for any failed request: libcurl's error text for a transport
// failure, else ReplyFailureText with the reply's whole body.
std::string CloudFailureText(const CURLResponse &response);
// The host gave no token to present (its sign-in failed or was cancelled).
extern const char kNoTokenText[];

// The failure texts of an answer that cannot be read.
extern const char kNotJsonText[];
extern const char kNotAnItemText[];

// An answer of the service that cannot be read (not JSON, a member missing,
// an address it may not name): logs "[PROTOCOL  ] <op> <what> : <url>"
// (without " : <url>" for an empty one) at ERROR level and makes "<what>" the
// pending failure text.
void NoteUnreadableReply(const char *op, const std::string &what, const std::string &url);

// Where a request to an address a service's answer hands us (a next page, an
// upload session, a download) goes, by the rule of ServiceHosts:
//   kOwnHost      with the sign-in;
//   kOtherHost    without it (logged "<op> <what> on another host, sent
//                 without the sign-in : <url without query>"); a 401 or 403
//                 there is final and told by UnsignedFailureText;
//   kNoAddress    not an http(s) URL: logged, "the service named <what> that
//                 is no web address" becomes the pending failure text, and
//                 nothing may be sent.
enum class HandedAddress { kOwnHost, kOtherHost, kNoAddress };
HandedAddress CheckHandedAddress(const char *op, const char *what, const std::string &url,
                                 const ServiceHosts &hosts);
// An address the service names at sign-in (a content URL, its store, its
// file service): true, and one of hosts from then on, when the sign-in may
// go there (ServiceHosts::AddNamedAtSignIn); otherwise logged, "the service
// named <what> that is no HTTPS address" becomes the pending failure text,
// and false: nothing of the sign-in may be sent there.
bool AcceptNamedAtSignIn(const char *op, const char *what, const std::string &url, ServiceHosts *hosts);
// What the user is told of a failed status of a request sent without the
// sign-in (which goes to the service's own hosts only): a 401 or 403 as
// "<origin> refused a request sent without the sign-in (403 Forbidden:
// <message>)", any other status as StatusFailureText. `url` as sent (not
// the unescaped one of the log).
std::string UnsignedFailureText(long status, const std::string &reason, const std::string &body,
                                const std::string &url);

// Reads a successful answer with fn (which answers a result): an exception
// (a member missing, no JSON) becomes its AERROR (1 for any other) after
// NoteUnreadableReply(op, "the service's answer cannot be read", url), unless
// fn noted a reason of its own. Texts of earlier attempts are dropped.
template <typename Fn>
int ReadingReply(const char *op, const std::string &url, Fn &&fn) {
  NoteFailureText(std::string());
  int result = FAILED;
  try {
    return fn();
  } catch (AERROR error) {
    result = error;
  } catch (...) {
  }
  if (PendingFailureText().empty()) NoteUnreadableReply(op, "the service's answer cannot be read", url);
  return result;
}
