#pragma once
// Scripted misbehaviour for fakes of whole services: the next requests of a
// method ("*" any) whose path begins with a prefix get the scripted replies in
// order; a Normal() entry lets one through to the fake's own answer. Scripts
// are tried in the order added; the first one that matches and still holds
// replies takes the request. Thread-safe.
#include <mutex>
#include <string>
#include <vector>

#include "tests/kit/fakehttp/fake_exchange.h"

class ReplyScript {
 public:
  // A reply that means "answer as the service would".
  static FakeReply Normal();

  void Add(const std::string &method, const std::string &prefix, std::vector<FakeReply> replies);
  // Forgets every reply not yet given.
  void Clear();
  // True with *reply set when a script answers this request instead of the fake.
  bool Take(const FakeRequest &request, FakeReply *reply);

 private:
  struct Entry {
    std::string method, prefix;
    std::vector<FakeReply> replies;
  };
  std::mutex mutex_;
  std::vector<Entry> entries_;
};
