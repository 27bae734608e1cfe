#include "tests/kit/relay/http_reply_cut.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace {

constexpr char kHeadEnd[] = "\r\n\r\n";

// The Content-Length a message head gives, 0 without one.
size_t ContentLength(const std::string &head) {
  std::istringstream lines(head);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t colon = line.find(':');
    if (colon != std::string::npos && strncasecmp(line.c_str(), "Content-Length", colon) == 0 &&
        colon == 14)
      return std::strtoull(line.c_str() + colon + 1, nullptr, 10);
  }
  return 0;
}

// Follows the requests a client sends on one connection: each one's head
// is handed to OnRequest as it completes.
class HttpRequests : public RelayWatch {
 public:
  void FromClient(const char *data, size_t size) override {
    while (size > 0) {
      if (bodyLeft_ > 0) {
        const size_t skipped = std::min(bodyLeft_, size);
        bodyLeft_ -= skipped;
        data += skipped;
        size -= skipped;
        continue;
      }
      // Up to the end of a head at most: what follows may be its body.
      const size_t before = request_.size();
      request_.append(data, size);
      const size_t end = request_.find(kHeadEnd, before >= 3 ? before - 3 : 0);
      if (end == std::string::npos) return;
      const size_t used = end + 4 - before;
      data += used;
      size -= used;
      const std::string head = request_.substr(0, end);
      request_.clear();
      std::istringstream line(head);
      std::string method, target;
      line >> method >> target;
      bodyLeft_ = ContentLength(head);
      OnRequest(method, target);
    }
  }

 protected:
  virtual void OnRequest(const std::string &method, const std::string &target) = 0;

 private:
  std::string request_;  // a request head so far
  size_t bodyLeft_ = 0;  // bytes of the last request's body still to come
};

class HttpReplyCut final : public HttpRequests {
 public:
  HttpReplyCut(HttpRequestPick pick, int status) : pick_(std::move(pick)), status_(status) {}

  bool FromServer(const char *data, size_t size) override {
    if (!picked_) return false;
    reply_.append(data, size);
    for (;;) {
      const size_t end = reply_.find(kHeadEnd);
      if (end == std::string::npos) return false;
      const int status = std::atoi(reply_.c_str() + reply_.find(' ') + 1);
      if (status >= 100 && status < 200) {
        reply_.erase(0, end + 4);
        continue;
      }
      if (status != status_) {
        picked_ = false;
        reply_.clear();
        return false;
      }
      return reply_.size() >= end + 4 + ContentLength(reply_.substr(0, end));
    }
  }

 private:
  void OnRequest(const std::string &method, const std::string &target) override {
    picked_ = pick_(method, target);
    reply_.clear();
  }

  HttpRequestPick pick_;
  const int status_;
  bool picked_ = false;  // the last request is the one picked, its reply not yet ended
  std::string reply_;    // its reply so far
};

// From a request picked on: nothing more reaches the client (LeaveUnanswered),
// or the connection closes at once (CutAtRequest).
class HttpRequestWithheld final : public HttpRequests {
 public:
  HttpRequestWithheld(HttpRequestPick pick, bool cut) : pick_(std::move(pick)), cut_(cut) {}
  bool FromServer(const char *, size_t) override { return false; }
  bool Withholds() const override { return picked_ && !cut_; }
  bool Cuts() const override { return picked_ && cut_; }

 private:
  void OnRequest(const std::string &method, const std::string &target) override {
    if (!picked_) picked_ = pick_(method, target);
  }

  HttpRequestPick pick_;
  const bool cut_;
  bool picked_ = false;
};

// `before` as a picked request passes on, `after` as its reply begins.
class HttpRequestBracketed final : public HttpRequests {
 public:
  HttpRequestBracketed(HttpRequestPick pick, std::function<void()> before, std::function<void()> after)
      : pick_(std::move(pick)), before_(std::move(before)), after_(std::move(after)) {}
  bool FromServer(const char *, size_t) override {
    if (answering_ && after_) after_();
    answering_ = false;
    return false;
  }

 private:
  void OnRequest(const std::string &method, const std::string &target) override {
    if (!pick_(method, target)) return;
    if (before_) before_();
    answering_ = true;
  }

  HttpRequestPick pick_;
  std::function<void()> before_, after_;
  bool answering_ = false;
};

}  // namespace

TcpRelay::Watching WhileAnswering(HttpRequestPick pick, std::function<void()> before,
                                  std::function<void()> after) {
  return [pick, before, after] { return std::make_unique<HttpRequestBracketed>(pick, before, after); };
}

TcpRelay::Watching CutAfterHttpReply(HttpRequestPick pick, int status) {
  return [pick, status] { return std::make_unique<HttpReplyCut>(pick, status); };
}

TcpRelay::Watching LeaveUnanswered(HttpRequestPick pick) {
  return [pick] { return std::make_unique<HttpRequestWithheld>(pick, false); };
}

TcpRelay::Watching CutAtRequest(HttpRequestPick pick) {
  return [pick] { return std::make_unique<HttpRequestWithheld>(pick, true); };
}
