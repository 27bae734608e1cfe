#include "common/http/failure_text.h"

#include <json/json.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <sstream>

#include "common/http/curl_response.h"
#include "common/http/hide_secrets.h"
#include "common/http/status_line.h"
#include "common/utf8_text.h"

namespace {

// A plain buffer: what only a thread-local slot holds on the heap would
// outlive its thread unseen by the leak checks.
thread_local char pendingFailure[kFailureTextLimit + 1];

std::string TakePending() {
  std::string text(pendingFailure);
  pendingFailure[0] = '\0';
  return text;
}

// The registered reason phrase of a status; for one that has none, the
// name of its class, so that a status is never shown as a bare number.
const char *StandardReason(long status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Content";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: break;
  }
  switch (status / 100) {
    case 1: return "Informational";
    case 2: return "Success";
    case 3: return "Redirection";
    case 4: return "Client Error";
    case 5: return "Server Error";
    default: return "(not an HTTP status)";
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
    text = text.substr(0, WholeCharactersIn(text, kFailureTextLimit - 3)) + "...";
  }
  return text;
}

}  // namespace

std::string ReplyReasonPhrase(const CURLResponse &response) {
  const std::string status = LastStatusLine(response.HeaderText());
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
  // A reason phrase of blanks is none.
  const bool told = reason.find_first_not_of(" \t") != std::string::npos;
  std::string text = std::to_string(status) + " " + (told ? reason : std::string(StandardReason(status)));
  const std::string message = MessageMember(body);
  if (!message.empty()) text += ": " + message;
  return Shown(text);
}

std::string FailureText(const CURLResponse &response) {
  if (response.code != CURLE_OK) return CurlFailureText(response);
  return StatusFailureText(response.status, ReplyReasonPhrase(response), response.BodyText());
}

void NoteFailureText(const std::string &text) {
  const size_t n = WholeCharactersIn(text, kFailureTextLimit);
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
