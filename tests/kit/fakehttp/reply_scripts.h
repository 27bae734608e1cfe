#pragma once
// What the fakes of cloud services share besides the server: replies
// scripted per method and path prefix over the service's own answers, and
// the small JSON and Range readers their handlers use.
//
//   ReplyScripts scripts;
//   scripts.Add("GET", "/drive/v2/files/", {FakeReply::Json(503, "{}"), ReplyScripts::PassThrough()});
//   FakeReply reply;
//   if (scripts.Take(request, &reply)) return reply;   // in the fake's handler
//   ... answer as the service would ...
#include <json/json.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "tests/kit/fakehttp/fake_exchange.h"

class ReplyScripts {
 public:
  // A reply that means "answer as the service would" (it uses up one turn).
  static FakeReply PassThrough();
  // "Answer as the service would, then drop the connection after `bytes` of
  // the reply's body": the service did the work, its answer never arrived.
  // Only through Answer.
  static FakeReply PassThroughCut(int64_t bytes = 0);
  // The next requests of method ("*" any) whose path begins with prefix get
  // these replies in order; then normal answers. Any thread.
  void Add(const std::string &method, const std::string &prefix, std::vector<FakeReply> replies);
  // Forgets every scripted reply not yet given. Any thread.
  void Clear();
  // The scripted reply for this request: true and *reply; false when no
  // script applies or its turn passes through. Any thread.
  bool Take(const FakeRequest &request, FakeReply *reply);
  // The reply to this request: the scripted one, else normal() (cut as a
  // PassThroughCut turn says). Any thread.
  FakeReply Answer(const FakeRequest &request, const std::function<FakeReply()> &normal);

 private:
  struct Scripted {
    std::string method, prefix;
    std::vector<FakeReply> replies;
  };
  // Takes the next turn of the first script for this request: false when none applies.
  bool Next(const FakeRequest &request, FakeReply *next);

  std::mutex mutex_;
  std::vector<Scripted> scripts_;
};

bool StartsWith(const std::string &text, const std::string &prefix);
// JSON on one line, members in name order.
std::string JsonText(const Json::Value &value);
FakeReply JsonReply(int status, const Json::Value &value);
// True when text is a JSON object (*out = it).
bool ParseJsonObject(const std::string &text, Json::Value *out);
// "bytes=a-b" -> [a, b]; false when the header is not one such range.
bool ParseByteRange(const std::string &header, uint64_t *first, uint64_t *last);
// A file's bytes as a storage answers a GET: 206 with "Content-Range" for one
// "Range: bytes=a-b" (b cut to the end), 416 when a is past the end, and 200
// with everything when there is no such range or it is to be ignored.
FakeReply ContentReply(const std::string &content, const FakeRequest &request, bool ignoreRange);
// A URL path with its %XX escapes undone ("+" stays "+").
std::string UnescapeUrlPath(const std::string &path);
// Distinct, growing service times: `step` seconds after a fixed start, as
// "yyyy-mm-ddThh:mm:ss.000Z".
std::string FakeTimeText(uint64_t step);
// The same instant as an HTTP "Date" header reads it ("Tue, 14 Nov 2023 22:13:20 GMT").
std::string FakeHttpDate(uint64_t step);
// An opaque id: prefix, n, a separator and `length` characters of `alphabet`
// mixed from n.
std::string FakeItemId(const std::string &prefix, uint64_t n, char separator, int length,
                       const std::string &alphabet);

// The busy answers a test of a listing that asks a page again gives, each
// once: a 503 naming a wait (to a sub-folder's page), a 429 (to the top
// folder's page), and a page cut on its way (a sub-folder's): `open`, spaces
// and `close`, the service's page shape, dropped after 100 bytes.
struct BusyPage {
  const char *what;
  FakeReply reply;
  bool subFolder;
};
std::vector<BusyPage> BusyPages(const std::string &open, const std::string &close);
