#include "tests/kit/fakehttp/reply_scripts.h"

#include <cstdio>
#include <memory>

FakeReply ReplyScripts::PassThrough() {
  FakeReply reply;
  reply.status = 0;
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

bool ReplyScripts::Take(const FakeRequest &request, FakeReply *reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto &s : scripts_) {
    if (s.replies.empty() || (s.method != "*" && s.method != request.method) ||
        !StartsWith(request.path, s.prefix))
      continue;
    FakeReply next = s.replies.front();
    s.replies.erase(s.replies.begin());
    if (next.status == 0) return false;
    *reply = next;
    return true;
  }
  return false;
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
  if (sscanf(header.c_str(), "bytes=%llu-%llu%c", &a, &b, &tail) != 2 || b < a) return false;
  *first = a;
  *last = b;
  return true;
}
