/*
 * Keeps per-prefix reply queues under one mutex. Take pops the front reply of the first matching
 * entry that still holds replies. A status of 0, as Normal() builds, marks the turn that leaves
 * the answer to the fake.
 */
#include "tests/kit/fakehttp/reply_script.h"

FakeReply ReplyScript::Normal() {
  FakeReply reply;
  reply.status = 0;
  return reply;
}

void ReplyScript::Add(const std::string &method, const std::string &prefix,
                      std::vector<FakeReply> replies) {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.push_back({method, prefix, std::move(replies)});
}

void ReplyScript::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.clear();
}

bool ReplyScript::Take(const FakeRequest &request, FakeReply *reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto &e : entries_) {
    if (e.replies.empty() || (e.method != "*" && e.method != request.method) ||
        request.path.compare(0, e.prefix.size(), e.prefix) != 0)
      continue;
    FakeReply next = e.replies.front();
    e.replies.erase(e.replies.begin());
    // A Normal turn is still used up and ends the search, so later entries are not tried for this
    // request.
    if (next.status == 0) return false;
    *reply = next;
    return true;
  }
  return false;
}
