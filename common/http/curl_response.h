#pragma once
// The outcome of one CURLImpl request. Requests never throw: every failure is
// in here. Callers treat code != 0, or a status outside 200-299, as failure.
#include <curl/curl.h>

#include <cstdint>
#include <memory>
#include <string>

struct CURLResponse {
  CURLcode code = CURLE_OK;  // the transfer's CURLcode; 2 when there is no easy handle
  std::string error;         // libcurl's message when an error buffer is registered
  int32_t status = 0;        // HTTP status, only when code is 0
  // Raw bytes of the body, exactly bodyLength, not zero-terminated; null when
  // the body is empty or the caller took the data through its own callback.
  std::shared_ptr<char> body;
  uint64_t bodyLength = 0;
  // Every header line of every response received (redirects and interim
  // replies included), zero-terminated after headerLength bytes.
  std::shared_ptr<char> header;
  uint64_t headerLength = 0;
  double uploadSpeed = 0;    // average bytes per second
  double downloadSpeed = 0;

  CURLResponse() = default;
  CURLResponse(CURLResponse &&) = default;
  CURLResponse &operator=(CURLResponse &&) = default;
  CURLResponse(const CURLResponse &) = delete;
  CURLResponse &operator=(const CURLResponse &) = delete;

  // Convenience views for callers and tests.
  std::string BodyText() const { return body ? std::string(body.get(), bodyLength) : std::string(); }
  std::string HeaderText() const { return header ? std::string(header.get(), headerLength) : std::string(); }
};
