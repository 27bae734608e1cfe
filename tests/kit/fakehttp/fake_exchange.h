#pragma once
// The two records of the fake HTTP server: what a client sent (FakeRequest),
// and what the server is scripted to answer (FakeReply).
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

struct FakeRequest {
  std::string method;  // "GET", "POST", "PUT", "DELETE", "PATCH", "HEAD", ...
  std::string path;    // as sent, still escaped, without the query
  std::string query;   // as sent, without "?"; "" when none
  std::vector<std::pair<std::string, std::string>> headers;  // in arrival order
  std::string body;
  // Body bytes that arrived; the recorded body holds fewer when the server
  // keeps only the start of long bodies (FakeHttpServer::KeepRecordedBodies).
  uint64_t bodySize = 0;
  int index = 0;  // 0 for the first request the server received, then 1, ...

  // First value of the header (name in any case); "" when absent.
  std::string Header(const std::string &name) const;
  bool HasHeader(const std::string &name) const;
  // The query (or a form-encoded body) split and decoded: name -> value.
  static std::map<std::string, std::string> ParseForm(const std::string &text);
  std::map<std::string, std::string> QueryParams() const { return ParseForm(query); }
};

struct FakeReply {
  int status = 200;
  std::string reason;  // "" = the standard text of the status
  std::vector<std::pair<std::string, std::string>> headers;  // sent in this order
  std::string body;

  // Misbehaviour on demand.
  int delayMs = 0;           // wait before anything is sent
  bool gzip = false;         // body gzip-compressed on the wire, "Content-Encoding: gzip"
  bool chunked = false;      // "Transfer-Encoding: chunked", chunkSize bytes per chunk
  size_t chunkSize = 4096;
  int chunkDelayMs = 0;      // pause between chunks (also paces plain bodies)
  int64_t stallAfter = -1;   // after this many body bytes the server stops sending...
  int stallMs = -1;          // ...for this long; -1 = until the server stops
  int64_t cutAfter = -1;     // after this many body bytes the connection is dropped
  // The reply has neither a length nor chunks: its body ends where the
  // connection does (with cutAfter, a client cannot tell the cut from the end).
  bool closeDelimited = false;
  bool drop = false;         // the connection is dropped with no reply at all

  FakeReply &Header(const std::string &name, const std::string &value) {
    headers.emplace_back(name, value);
    return *this;
  }
  static FakeReply Text(int status, std::string body, const std::string &type = "text/plain");
  static FakeReply Json(int status, std::string json) {
    return Text(status, std::move(json), "application/json");
  }
  // A redirect (301, 302, 303, 307, 308) to the location.
  static FakeReply Redirect(int status, const std::string &location);
};
