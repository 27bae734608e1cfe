/*
 * Decides which replies are busy, turns a Retry-After header into seconds and runs BusyRetry's
 * repeat rule. Again checks the reply and the count, takes the wait from BusyWait (its own 1, 2, 4
 * s back-off or a longer named wait), sleeps through the given sleeper and counts the attempt.
 */
#include "plugins/frame/busy_reply.h"

#include <curl/curl.h>

#include <cctype>
#include <ctime>

#include "common/http/curl_response.h"
#include "common/http/failure_text.h"
#include "plugins/frame/frame_log.h"
#include "plugins/frame/response_headers.h"

namespace {

// A whole number of seconds, digits only; -1 otherwise (or when too long).
long long DeltaSeconds(const std::string &text) {
  // At most nine digits, so the sum cannot overflow; "10" gives 10, while "", "1.5" or " 10" give
  // -1.
  if (text.empty() || text.size() > 9) return -1;
  long long value = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

std::string Trimmed(const std::string &text) {
  size_t begin = 0, end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

}  // namespace

bool BusyReply(const CURLResponse &reply) {
  switch (reply.code) {
    case CURLE_OK:
      return reply.status == 429 || reply.status == 503;
    case CURLE_OPERATION_TIMEDOUT:  // the low-speed limit: a service that went silent
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:  // closed before the length it announced
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return true;
    default:
      return false;
  }
}

int RetryAfterSeconds(const CURLResponse &reply) {
  const auto headers = ResponseHeaders(reply.HeaderText());
  const auto named = headers.find("retry-after");
  if (named == headers.end()) return -1;
  const std::string value = Trimmed(named->second);
  const long long delta = DeltaSeconds(value);
  // Seconds above 1000000 are clamped; anything that is not a number is tried as an HTTP date
  // next.
  if (delta >= 0) return delta > 1000000 ? 1000000 : static_cast<int>(delta);
  const time_t until = curl_getdate(value.c_str(), nullptr);
  if (until < 0) return -1;
  // Read against the service's own clock where it tells it.
  time_t now = std::time(nullptr);
  const auto date = headers.find("date");
  if (date != headers.end()) {
    const time_t said = curl_getdate(Trimmed(date->second).c_str(), nullptr);
    if (said >= 0) now = said;
  }
  // A date at or before the reference time gives 0, not a negative wait.
  if (until <= now) return 0;
  const long long wait = static_cast<long long>(until - now);
  return wait > 1000000 ? 1000000 : static_cast<int>(wait);
}

int BusyWait(const CURLResponse &reply, int own) {
  // A transport failure has no header to honour, so only own counts.
  const int named = reply.code == CURLE_OK ? RetryAfterSeconds(reply) : -1;
  // For example, Retry-After 120 gives -1 and the caller stops; Retry-After 3 with own 1 gives 3.
  if (named > kLongestBusyWait) return -1;
  return named > own ? named : own;
}

BusyRetry::BusyRetry(const char *op_, const WaitSleeper &sleeper_, std::function<bool()> stopped_)
    : op(op_), sleeper(sleeper_), stopped(std::move(stopped_)) {}

bool BusyRetry::Again(const CURLResponse &reply, const std::string &url) {
  // attempts starts at 1, so with kBusyAttempts 4 at most three repeats go, after waits of 1, 2
  // and 4 s unless the reply names more.
  if (!BusyReply(reply) || attempts >= kBusyAttempts) return false;
  if (stopped && stopped()) return false;
  const int wait = BusyWait(reply, 1 << (attempts - 1));
  if (wait < 0) {
    FRAME_LOG(LOG_ERROR, "[PROTOCOL  ] %s the service asks to wait %d s : %s", op, RetryAfterSeconds(reply),
              url.c_str());
    return false;
  }
  const std::string what = reply.code == CURLE_OK ? StatusFailureText(reply.status, ReplyReasonPhrase(reply), "")
                                                  : CurlFailureText(reply);
  FRAME_LOG(LOG_WARNING, "[PROTOCOL  ] %s busy (%s): asking again in %d s, attempt %d of %d : %s", op,
            what.c_str(), wait, attempts + 1, kBusyAttempts, url.c_str());
  if (wait > 0) sleeper.Sleep(wait);
  ++attempts;
  // Checked again after the sleep, so a cancel during the wait ends the attempts.
  return !(stopped && stopped());
}
