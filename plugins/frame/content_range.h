#pragma once
// The "Content-Range" of a 206 answer: which bytes of the file its body
// holds and, where the server says, the whole file's length
// ("bytes 0-299999/301000", "bytes 100-199/*").
#include <cstdint>
#include <optional>
#include <string>

struct ContentRange {
  uint64_t first = 0;
  uint64_t last = 0;   // inclusive
  int64_t total = -1;  // the whole file's length; -1 for "*"
};

// The range a header value names: "bytes" (any case), blanks, first "-" last
// "/" (total or "*"), with first <= last and, with a total, last < total.
// None for anything else (another unit, a missing or overflowing number,
// "*/total", text after it). Pure.
std::optional<ContentRange> ParseContentRange(const std::string &value);
