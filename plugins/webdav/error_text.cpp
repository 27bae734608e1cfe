/*
 * Builds the heap text an operation gives back through *extra. ClearErrorText and SetErrorText
 * free what *extra held before. FillErrorText sets it to null first and does not free it. A failed
 * transfer can leave a reason pending (PendingFailureText). UsePendingFailureText lets that reason
 * replace the reply's text, and DropPendingFailureText throws it away so the server's answer is
 * used.
 */
#include "plugins/webdav/error_text.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "common/aerror.h"
#include "common/http/failure_text.h"
#include "common/http/status_line.h"

void FillErrorText(const CURLResponse &response, char **extra) {
  if (!extra) return;
  *extra = nullptr;
  // *extra is overwritten here without being freed, so a caller holding an earlier text clears it
  // first, as PutOnce does.
  std::string text;
  if (response.code != CURLE_OK || response.status < 200 || response.status > 299) {
    // A failure: libcurl's text, or the status with the server's message.
    text = FailureText(response);
  } else if (response.header && response.headerLength > 0) {
    // The final reply's status and phrase ("207 Multi-Status").
    const std::string status = LastStatusLine(response.HeaderText());
    const size_t blank = status.find(' ');
    // A status line with no space leaves *extra null rather than a bare code.
    if (blank == std::string::npos) return;
    text = status.substr(blank + 1);
  } else {
    text = std::to_string(response.status);
  }
  *extra = strdup(text.c_str());
}

void ClearErrorText(char **extra) {
  if (!extra) return;
  free(*extra);
  *extra = nullptr;
}

void SetErrorText(const std::string &text, char **extra) {
  if (!extra) return;
  free(*extra);
  *extra = strdup(text.c_str());
}

void UsePendingFailureText(char **extra) {
  const std::string pending = PendingFailureText();
  DropPendingFailureText();
  if (!pending.empty()) SetErrorText(pending, extra);
}

void DropPendingFailureText() { FillFailureText(SUCCESS, nullptr); }

bool AnsweredFailure(const CURLResponse &response) {
  // Once the transfer failed, a 3xx may be an earlier reply's, so only 4xx and 5xx count. Example:
  // CURLE_OK with 301 gives true, and a failed transfer with 301 gives false.
  return response.code == CURLE_OK ? response.status >= 300 : response.status >= 400;
}

std::string AnswerText(const CURLResponse &response) {
  return StatusFailureText(response.status, ReplyReasonPhrase(response), response.BodyText());
}
