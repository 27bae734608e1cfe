#include "common/http/failure_text.h"

#include <json/json.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <sstream>

#include "common/http/curl_response.h"
#include "common/http/hide_secrets.h"

namespace {

// A plain buffer: what only a thread-local slot holds on the heap would
// outlive its thread unseen by the leak checks.
thread_local char pendingFailure[kFailureTextLimit + 1];

std::string TakePending() {
  std::string text(pendingFailure);
  pendingFailure[0] = '\0';
  return text;
}

const char *StandardReason(long status) {
  switch (status) {
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 423: return "Locked";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 507: return "Insufficient Storage";
    default: return "";
  }
}

std::string MessageMember(const std::string &body) {
  if (body.empty() || (body[0] != '{' && body.find('{') > 8)) return std::string();
  Json::Value root;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::istringstream in(body);
  if (!Json::parseFromStream(builder, in, &root, &errors) || !root.isObject()) return std::string();
  for (const char *key : {"message", "error_description", "errorMessage", "detail"})
    if (root[key].isString() && !root[key].asString().empty()) return root[key].asString();
  const Json::Value &error = root["error"];
  if (error.isString()) return error.asString();
  if (error.isObject())
    for (const char *key : {"message", "error_description", "code"})
      if (error[key].isString() && !error[key].asString().empty()) return error[key].asString();
  return std::string();
}

// One line of at most the limit, cut on a character boundary.
std::string Shown(std::string text) {
  text = HideSecrets(text);
  for (char &c : text)
    if (c == '\r' || c == '\n' || c == '\t') c = ' ';
  if (text.size() > kFailureTextLimit) {
    size_t cut = kFailureTextLimit - 3;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text = text.substr(0, cut) + "...";
  }
  return text;
}

}  // namespace

// The reason phrase of the last status line in the response headers.
std::string ReplyReasonPhrase(const CURLResponse &response) {
  const std::string header = response.HeaderText();
  const size_t line = header.rfind("HTTP/");
  if (line == std::string::npos) return std::string();
  const size_t end = header.find_first_of("\r\n", line);
  const std::string status = header.substr(line, end == std::string::npos ? end : end - line);
  const size_t code = status.find(' ');
  if (code == std::string::npos) return std::string();
  const size_t phrase = status.find(' ', code + 1);
  return phrase == std::string::npos ? std::string() : status.substr(phrase + 1);
}

std::string CurlFailureText(int code, const std::string &error) {
  return Shown(error.empty() ? std::string(curl_easy_strerror(static_cast<CURLcode>(code))) : error);
}

std::string CurlFailureText(const CURLResponse &response) {
  return CurlFailureText(response.code, response.error);
}

std::string StatusFailureText(long status, const std::string &reason, const std::string &body) {
  std::string text = std::to_string(status);
  const std::string phrase = reason.empty() ? StandardReason(status) : reason;
  if (!phrase.empty()) text += " " + phrase;
  const std::string message = MessageMember(body);
  if (!message.empty()) text += ": " + message;
  return Shown(text);
}

std::string FailureText(const CURLResponse &response) {
  if (response.code != CURLE_OK) return CurlFailureText(response);
  return StatusFailureText(response.status, ReplyReasonPhrase(response), response.BodyText());
}

void NoteFailureText(const std::string &text) {
  size_t n = std::min(text.size(), kFailureTextLimit);
  if (n < text.size())
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;  // whole characters
  std::memcpy(pendingFailure, text.data(), n);
  pendingFailure[n] = '\0';
}

std::string PendingFailureText() { return std::string(pendingFailure); }

int ReportConnectFailure(int result, IProtocolManager *manager, const std::string &pid) {
  const std::string text = TakePending();
  if (result != 0 && manager && !text.empty()) {
    try {
      manager->SetValue(pid.c_str(), kLastErrorKey, text.c_str());
    } catch (...) {
    }
  }
  return result;
}

int FillFailureText(int result, char **extra) {
  const std::string text = TakePending();
  if (result == 0 || !extra || *extra || text.empty()) return result;
  *extra = strdup(text.c_str());
  return result;
}
