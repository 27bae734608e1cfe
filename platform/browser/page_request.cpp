/*
 * Wraps one libcurl handle as a page fetch for the headless browser. The constructor configures
 * the handle once (no automatic redirects, in-memory cookies, a size cap, a cancel check); Get
 * fetches one address and reports its status and Location, and ResolveLocation and LoggedAddress
 * serve the redirect chain and its log lines.
 */
#include "platform/browser/page_request.h"

#include <strings.h>

#include <memory>
#include <sstream>

#include "common/http/hide_secrets.h"

namespace {

constexpr curl_off_t kMaxPageBytes = 16 * 1024 * 1024;

struct UrlDeleter {
  void operator()(CURLU *url) const { curl_url_cleanup(url); }
};

// The value of the last "Location:" line of the header block.
std::string LocationOf(const std::string &headers) {
  std::istringstream lines(headers);
  std::string line, location;
  while (std::getline(lines, line)) {
    // Example: "Location:  /next\r" gives "/next"; a later Location line replaces an earlier one.
    if (line.size() < 9 || strncasecmp(line.c_str(), "location:", 9) != 0) continue;
    size_t begin = 9, end = line.size();
    while (begin < end && (line[begin] == ' ' || line[begin] == '\t')) ++begin;
    while (end > begin && (line[end - 1] == '\r' || line[end - 1] == ' ')) --end;
    location = line.substr(begin, end - begin);
  }
  return location;
}

}  // namespace

PageRequest::PageRequest(ILogger *log, const std::atomic<bool> *cancelled) : request(log) {
  CURL *handle = request.GetHandle();
  if (!handle) return;
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(handle, CURLOPT_COOKIEFILE, "");  // cookies in memory only
  curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, kMaxPageBytes);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA,
                   const_cast<void *>(static_cast<const void *>(cancelled)));
  // libcurl calls the transfer-info callback only with progress on, so this line is what makes the
  // cancel check run.
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
}

int PageRequest::OnProgress(void *cancelled, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // A nonzero return makes libcurl abort the transfer, which then reaches Get as a failed one.
  return static_cast<const std::atomic<bool> *>(cancelled)->load() ? 1 : 0;
}

PageRequest::Page PageRequest::Get(const std::string &url) {
  Page page;
  request.SetURL(url.c_str());
  const CURLResponse response = request.Perform();
  if (response.code != CURLE_OK) {
    page.error = response.error.empty() ? CURLImpl::StrError(response.code) : response.error;
    return page;
  }
  // Any HTTP status counts as reached, 4xx and 5xx included; only a transfer error leaves reached
  // false.
  page.reached = true;
  page.status = response.status;
  page.location = LocationOf(response.HeaderText());
  return page;
}

bool ResolveLocation(const std::string &base, const std::string &location, std::string *out) {
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url || !out) return false;
  // Setting a relative URL on a handle that already holds one resolves it against that one;
  // CURLU_NON_SUPPORT_SCHEME lets through schemes libcurl cannot fetch.
  if (curl_url_set(url.get(), CURLUPART_URL, base.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK ||
      curl_url_set(url.get(), CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return false;
  char *text = nullptr;
  if (curl_url_get(url.get(), CURLUPART_URL, &text, 0) != CURLUE_OK || !text) return false;
  *out = text;
  curl_free(text);
  return true;
}

std::string LoggedAddress(const std::string &url) {
  return HideSecrets(url.substr(0, url.find_first_of("?#")));
}
