#include "plugins/ftp/paced_perform.h"

#include <algorithm>

namespace ftp {
namespace {

// The wait while no socket is ready starts short and doubles up to the
// longest, so a stalled state machine is looked at again within a
// millisecond, and a long wait for the server costs a few wake-ups a second.
constexpr int kShortestWaitMs = 1;
constexpr int kLongestWaitMs = 64;

CURLcode FromMultiCode(CURLMcode code) {
  return code == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_BAD_FUNCTION_ARGUMENT;
}

}  // namespace

CURLcode PacedPerform::Run(CURL *easy) {
  if (!easy) return CURLE_BAD_FUNCTION_ARGUMENT;
  if (!multi_) multi_.reset(curl_multi_init());
  if (!multi_) return CURLE_OUT_OF_MEMORY;
  CURLM *multi = multi_.get();
  CURLMcode added = curl_multi_add_handle(multi, easy);
  if (added != CURLM_OK) return FromMultiCode(added);

  CURLcode result = CURLE_OK;
  kept_ = false;
  int waitMs = kShortestWaitMs;
  for (;;) {
    int running = 0;
    CURLMcode code = curl_multi_perform(multi, &running);
    if (code != CURLM_OK) {
      result = FromMultiCode(code);
      break;
    }
    bool done = false;
    int queued = 0;
    while (CURLMsg *message = curl_multi_info_read(multi, &queued)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
        result = message->data.result;
        done = true;
      }
    }
    if (done) {
      // The connection it used, while the handle still knows it.
      curl_socket_t socket = CURL_SOCKET_BAD;
      kept_ = curl_easy_getinfo(easy, CURLINFO_ACTIVESOCKET, &socket) == CURLE_OK &&
              socket != CURL_SOCKET_BAD;
      break;
    }
    if (running == 0) {
      // Finished without a message: cannot happen with one handle, but
      // never loop on it.
      result = CURLE_FAILED_INIT;
      break;
    }
    int ready = 0;
    code = curl_multi_poll(multi, nullptr, 0, waitMs, &ready);
    if (code != CURLM_OK) {
      result = FromMultiCode(code);
      break;
    }
    waitMs = ready > 0 ? kShortestWaitMs : std::min(waitMs * 2, kLongestWaitMs);
  }
  curl_multi_remove_handle(multi, easy);
  return result;
}

}  // namespace ftp
