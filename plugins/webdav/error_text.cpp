#include "plugins/webdav/error_text.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "common/aerror.h"
#include "common/http/failure_text.h"

void FillErrorText(const CURLResponse &response, char **extra) {
  if (!extra) return;
  *extra = nullptr;
  std::string text;
  if (response.code != CURLE_OK || response.status < 200 || response.status > 299) {
    // A failure: libcurl's text, or the status with the server's message.
    text = FailureText(response);
  } else if (response.header && response.headerLength > 0) {
    const std::string header = response.HeaderText();
    const size_t http = header.rfind("HTTP");
    if (http == std::string::npos) return;
    const size_t blank = header.find(' ', http);
    const size_t end = header.find('\r', http);
    if (blank == std::string::npos || end == std::string::npos || blank > end) return;
    text = header.substr(blank + 1, end - blank - 1);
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
  FillFailureText(SUCCESS, nullptr);  // clears it
  if (!pending.empty()) SetErrorText(pending, extra);
}
