/*
 * Holds scripted reply queues for service fakes, plus helpers their handlers share: JSON writing
 * and reading, Range parsing and ranged replies, fake times and ids, URL unescaping and a set of
 * busy pages. Next pops one turn from the first matching script under the mutex, and Take and
 * Answer both build on it. A status of 0, as PassThrough builds, marks a turn that lets the fake
 * answer for itself.
 */
#include "tests/kit/fakehttp/reply_scripts.h"

#include <cctype>

#include <cstdio>
#include <ctime>
#include <memory>

FakeReply ReplyScripts::PassThrough() {
  FakeReply reply;
  reply.status = 0;
  return reply;
}

FakeReply ReplyScripts::PassThroughCut(int64_t bytes) {
  FakeReply reply = PassThrough();
  reply.cutAfter = bytes;
  return reply;
}

FakeReply ReplyScripts::Answer(const FakeRequest &request, const std::function<FakeReply()> &normal) {
  FakeReply next;
  const bool scripted = Next(request, &next);
  // A real scripted reply replaces the normal one. On a pass-through turn normal() runs, and only
  // a non-negative cutAfter from that turn is carried onto its reply.
  if (scripted && next.status != 0) return next;
  FakeReply reply = normal();
  if (scripted && next.cutAfter >= 0) reply.cutAfter = next.cutAfter;
  return reply;
}

void ReplyScripts::Add(const std::string &method, const std::string &prefix,
                       std::vector<FakeReply> replies) {
  std::lock_guard<std::mutex> lock(mutex_);
  scripts_.push_back({method, prefix, std::move(replies)});
}

void ReplyScripts::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  scripts_.clear();
}

bool ReplyScripts::Next(const FakeRequest &request, FakeReply *next) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto &s : scripts_) {
    if (s.replies.empty() || (s.method != "*" && s.method != request.method) ||
        !StartsWith(request.path, s.prefix))
      continue;
    *next = s.replies.front();
    s.replies.erase(s.replies.begin());
    return true;
  }
  return false;
}

bool ReplyScripts::Take(const FakeRequest &request, FakeReply *reply) {
  FakeReply next;
  if (!Next(request, &next) || next.status == 0) return false;
  *reply = next;
  return true;
}

bool StartsWith(const std::string &text, const std::string &prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

std::string JsonText(const Json::Value &value) {
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  return Json::writeString(writer, value);
}

FakeReply JsonReply(int status, const Json::Value &value) {
  return FakeReply::Json(status, JsonText(value));
}

bool ParseJsonObject(const std::string &text, Json::Value *out) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  return reader->parse(text.data(), text.data() + text.size(), out, &errors) && out->isObject();
}

bool ParseByteRange(const std::string &header, uint64_t *first, uint64_t *last) {
  unsigned long long a = 0, b = 0;
  char tail = 0;
  // Exactly two fields must be read: "bytes=0-99" gives [0, 99]. "bytes=5-" (one field),
  // "bytes=0-9,20-29" (a trailing character read as a third) and "bytes=9-0" all return false.
  if (sscanf(header.c_str(), "bytes=%llu-%llu%c", &a, &b, &tail) != 2 || b < a) return false;
  *first = a;
  *last = b;
  return true;
}

FakeReply ContentReply(const std::string &content, const FakeRequest &request, bool ignoreRange) {
  uint64_t first = 0, last = 0;
  if (ignoreRange || !ParseByteRange(request.Header("Range"), &first, &last))
    return FakeReply::Text(200, content, "application/octet-stream");
  // With 10 bytes of content, "bytes=4-99" cuts last to 9 and answers 206 with 6 bytes and "bytes
  // 4-9/10". "bytes=10-12" gives 416, as does any range on empty content.
  if (first >= content.size()) return FakeReply::Text(416, "range not satisfiable");
  if (last >= content.size()) last = content.size() - 1;
  FakeReply reply = FakeReply::Text(206, content.substr(first, last - first + 1), "application/octet-stream");
  reply.Header("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                                    std::to_string(content.size()));
  return reply;
}

std::string FakeTimeText(uint64_t step) {
  // This is the same fixed start as FakeHttpDate, so both texts for one step name the same
  // instant; gmtime_r reads it as UTC.
  const time_t t = 1700000000 + static_cast<time_t>(step);
  struct tm parts;
  gmtime_r(&t, &parts);
  char text[32];
  strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.000Z", &parts);
  return text;
}

std::string FakeHttpDate(uint64_t step) {
  const time_t t = 1700000000 + static_cast<time_t>(step);
  struct tm parts;
  gmtime_r(&t, &parts);
  // Fixed day and month names, indexed by tm_wday and tm_mon, keep the header text independent of
  // the process locale.
  static const char *const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char text[40];
  snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[parts.tm_wday], parts.tm_mday,
           months[parts.tm_mon], parts.tm_year + 1900, parts.tm_hour, parts.tm_min, parts.tm_sec);
  return text;
}

std::string FakeItemId(const std::string &prefix, uint64_t n, char separator, int length,
                       const std::string &alphabet) {
  std::string id = prefix + std::to_string(n) + separator;
  uint64_t mix = n * 0x9E3779B97F4A7C15ULL;
  // The product is written as base-alphabet.size() digits, least significant first; n = 0 gives
  // `length` copies of alphabet[0].
  for (int i = 0; i < length; ++i, mix /= alphabet.size()) id += alphabet[mix % alphabet.size()];
  return id;
}

std::string UnescapeUrlPath(const std::string &path) {
  std::string out;
  for (size_t i = 0; i < path.size(); ++i) {
    // A '%' is an escape only when two hex digits follow it. "%2Fa" becomes "/a", while "%4" and
    // "%zz" are copied unchanged.
    if (path[i] == '%' && i + 2 < path.size() && std::isxdigit(static_cast<unsigned char>(path[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(path[i + 2]))) {
      out += static_cast<char>(std::stoi(path.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += path[i];
    }
  }
  return out;
}

std::vector<BusyPage> BusyPages(const std::string &open, const std::string &close) {
  // 3000 spaces between open and close make the body far longer than the 100 bytes sent before the
  // connection drops.
  FakeReply cut = FakeReply::Json(200, open + std::string(3000, ' ') + close);
  cut.cutAfter = 100;
  return {
      {"a sub-folder's page, 503 naming a wait", FakeReply::Json(503, "{}").Header("Retry-After", "1"), true},
      {"the top folder's page, 429", FakeReply::Json(429, "{}"), false},
      {"a sub-folder's page cut on its way", cut, true},
  };
}
