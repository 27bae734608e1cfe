/*
 * Turns a request's libcurl code and HTTP status into a frame result. Each failure is logged in
 * the shared formats and turned into a user-facing text through NoteFailureText. The address
 * checks ask ServiceHosts whether a URL the service hands over may carry the sign-in. The text
 * builders are shared, so every plug-in words the same failure the same way.
 */
#include "plugins/frame/request_outcome.h"

#include "common/aerror.h"
#include "common/http/curl_logger.h"
#include "common/http/failure_text.h"
#include "common/http/hide_secrets.h"
#include "common/utf8_text.h"
#include "plugins/frame/frame_log.h"
#include "plugins/frame/service_hosts.h"
#include "plugins/frame/url_path.h"

bool ResponseOk(const CURLResponse &response) {
  return response.code == CURLE_OK && response.status >= 200 && response.status <= 299;
}

void LogCurlFailure(const char *op, const std::string &url, const CURLResponse &response) {
  // When the response carries no error text of its own, libcurl's message for the code is used
  // instead.
  const std::string error =
      response.error.empty() ? std::string(curl_easy_strerror(response.code)) : response.error;
  FRAME_LOG(LOG_ERROR, "[PROTOCOL  ] %s failed(%s) : %s", op, error.c_str(), url.c_str());
  NoteFailureText(CurlFailureText(response));
}

void LogStatusFailure(const char *op, const std::string &url, const CURLResponse &reply,
                      const std::string &body) {
  const int status = static_cast<int>(reply.status);
  if (body.empty())
    FRAME_LOG(LOG_ERROR, "[PROTOCOL  ] %s failed(%d) : %s", op, status, url.c_str());
  else
    FRAME_LOG(LOG_ERROR, "[PROTOCOL  ] %s failed(%d) : %s : %s", op, status, url.c_str(), body.c_str());
  NoteFailureText(ReplyFailureText(reply, body));
}

const char kNoTokenText[] = "no sign-in token to present: sign in again";
const char kNotJsonText[] = "the service's answer is not JSON (cut short?)";
const char kNotAnItemText[] = "the service's answer does not describe the item";

std::string RefusedTokenText(long status, const std::string &reason, const std::string &body) {
  return "the service refused the sign-in (" + StatusFailureText(status, reason, body) + ")";
}

std::string ReplyFailureText(const CURLResponse &reply, const std::string &body) {
  // A 401 gets the sign-in wording, e.g. "the service refused the sign-in (401 Unauthorized:
  // ...)"; any other status gets the plain status text.
  if (reply.status == 401) return RefusedTokenText(reply.status, ReplyReasonPhrase(reply), body);
  return StatusFailureText(reply.status, ReplyReasonPhrase(reply), body);
}

std::string CloudFailureText(const CURLResponse &response) {
  if (response.code != CURLE_OK) return CurlFailureText(response);
  return ReplyFailureText(response, response.BodyText());
}

void NoteUnreadableReply(const char *op, const std::string &what, const std::string &url) {
  if (url.empty())
    FRAME_LOG(LOG_ERROR, "[PROTOCOL  ] %s %s", op, what.c_str());
  else
    FRAME_LOG(LOG_ERROR, "[PROTOCOL  ] %s %s : %s", op, what.c_str(), url.c_str());
  NoteFailureText(what);
}

std::string BodyForLog(const CURLResponse &response, size_t limit) {
  // A null or zero-length body gives "", which makes LogStatusFailure use its short form.
  if (!response.body || response.bodyLength == 0) return std::string();
  // A body within the limit is returned as it stands; with the default 4096, a 4000-byte body
  // comes back whole.
  if (response.bodyLength <= limit) return response.BodyText();
  // The log masks only what it is given: a secret the cut split would show
  // its first part there.
  const std::string masked = HideSecrets(response.BodyText());
  // The cut is made on the masked text, and WholeCharactersIn keeps it from splitting a multi-byte
  // character, so the result may be shorter than limit.
  return masked.substr(0, WholeCharactersIn(masked, limit));
}

int RequestOutcome(const char *op, const CURLLogger &request, const CURLResponse &response) {
  if (response.code != CURLE_OK) {
    LogCurlFailure(op, request.GetLastURL(), response);
    // Only libcurl's "aborted by callback" counts as a cancel; every other transport error is
    // FAILED.
    return response.code == CURLE_ABORTED_BY_CALLBACK ? READ_CANCELED : FAILED;
  }
  if (response.status < 200 || response.status > 299) {
    // The log gets at most 4096 bytes of the body. The next line then notes a text read from the
    // whole body, so the user's message is not limited by the log's cut.
    LogStatusFailure(op, request.GetLastURL(), response, BodyForLog(response));
    NoteFailureText(CloudFailureText(response));  // the service's message from the whole body
    return FAILED;
  }
  return SUCCESS;
}

HandedAddress CheckHandedAddress(const char *op, const char *what, const std::string &url,
                                 const ServiceHosts &hosts) {
  // An address on the service's own hosts may carry the sign-in and needs no further check.
  if (hosts.Owns(url)) return HandedAddress::kOwnHost;
  std::string scheme, host;
  // Anything other than an absolute http or https URL, such as a relative path, is never sent.
  if (!UrlSchemeAndHost(url, &scheme, &host) || (scheme != "https" && scheme != "http")) {
    // The query is left out of the log line, since handed addresses may carry their permission
    // there.
    FRAME_LOG(LOG_ERROR, "[PROTOCOL  ] %s %s is no web address : %s", op, what, UrlWithoutQuery(url).c_str());
    NoteFailureText(std::string("the service named ") + what + " that is no web address");
    return HandedAddress::kNoAddress;
  }
  FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s %s on another host, sent without the sign-in : %s", op, what,
            UrlWithoutQuery(url).c_str());
  return HandedAddress::kOtherHost;
}

bool AcceptNamedAtSignIn(const char *op, const char *what, const std::string &url, ServiceHosts *hosts) {
  // AddNamedAtSignIn refuses a URL that is not http(s), and plain http beside an HTTPS API;
  // nothing is added then.
  if (hosts->AddNamedAtSignIn(url)) return true;
  NoteUnreadableReply(op, std::string("the service named ") + what + " that is no HTTPS address",
                      UrlWithoutQuery(url));
  return false;
}

std::string UnsignedFailureText(long status, const std::string &reason, const std::string &body,
                                const std::string &url) {
  const std::string told = StatusFailureText(status, reason, body);
  // Only 401 and 403 are put down to the missing sign-in; a 404, for example, gives
  // StatusFailureText alone.
  if (status != 401 && status != 403) return told;
  const std::string origin = UrlOrigin(url);
  // When no origin can be read from url, the wording falls back to "another host".
  return (origin.empty() ? std::string("another host") : origin) + " refused a request sent without the sign-in (" +
         told + ")";
}
