#include "tests/kit/fakehttp/body_cut.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>

namespace {

// Splits "PUT /path?query HTTP/1.1" and the header lines of a head.
bool ParseHead(const std::string &head, FakeRequest *request, int64_t *contentLength,
               bool *chunked) {
  const size_t lineEnd = head.find("\r\n");
  const std::string line = head.substr(0, lineEnd);
  const size_t sp1 = line.find(' ');
  const size_t sp2 = line.rfind(' ');
  if (sp1 == std::string::npos || sp2 == sp1) return false;
  request->method = line.substr(0, sp1);
  const std::string target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  const size_t question = target.find('?');
  request->path = target.substr(0, question);
  *contentLength = -1;
  *chunked = false;
  size_t start = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
  while (start < head.size()) {
    size_t end = head.find("\r\n", start);
    if (end == std::string::npos) end = head.size();
    const std::string header = head.substr(start, end - start);
    start = end + 2;
    const size_t colon = header.find(':');
    if (colon == std::string::npos) continue;
    std::string value = header.substr(colon + 1);
    value.erase(0, value.find_first_not_of(" \t"));
    const std::string name = header.substr(0, colon);
    if (strcasecmp(name.c_str(), "Content-Length") == 0) *contentLength = atoll(value.c_str());
    if (strcasecmp(name.c_str(), "Transfer-Encoding") == 0) *chunked = true;
  }
  return true;
}

}  // namespace

struct BodyCutter::Stream {
  enum State { Head, Body, Cutting, Dead, Untracked };
  BodyCutter *owner = nullptr;
  State state = Head;
  bool rewriting = false;  // our own change of the buffer is under way
  std::string head;        // the head read so far
  int64_t bodyLeft = 0;    // Body: bytes of this body still to pass
  int64_t cutLeft = 0;     // Cutting: bytes still to pass before the cut
  int64_t padding = 0;     // Cutting: zero bytes that finish the body for the parser
  bool cutPending = false;  // the cut request waits for TakeCut
  std::string cutBody;      // the body bytes that arrived
};

BodyCutter::BodyCutter() = default;
BodyCutter::~BodyCutter() = default;

void BodyCutter::Arm(const std::string &method, const std::string &prefix, int64_t afterBytes,
                     int times) {
  std::lock_guard<std::mutex> lock(mutex_);
  rules_.push_back({method, prefix, std::max<int64_t>(afterBytes, 0), times});
}

int64_t BodyCutter::TakeRule(const FakeRequest &head, int64_t contentLength) {
  if (contentLength <= 0) return -1;
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto rule = rules_.begin(); rule != rules_.end(); ++rule) {
    if (rule->method != "*" && rule->method != head.method) continue;
    if (head.path.compare(0, rule->prefix.size(), rule->prefix) != 0) continue;
    const int64_t at = std::min(rule->afterBytes, contentLength - 1);
    if (--rule->times <= 0) rules_.erase(rule);
    return at;
  }
  return -1;
}

void BodyCutter::Attach(bufferevent *stream) {
  if (!stream) return;
  auto watcher = std::make_unique<Stream>();
  watcher->owner = this;
  evbuffer_add_cb(bufferevent_get_input(stream), OnInput, watcher.get());
  streams_[stream] = std::move(watcher);
}

bool BodyCutter::TakeCut(bufferevent *stream, std::string *body) {
  auto found = streams_.find(stream);
  if (found == streams_.end() || !found->second->cutPending) return false;
  found->second->cutPending = false;
  if (body) *body = found->second->cutBody;
  return true;
}

// Runs when bytes are added to a connection's input, before the parser
// reads them: the new bytes are the last `n_added` of the buffer.
void BodyCutter::OnInput(evbuffer *buffer, const evbuffer_cb_info *info, void *context) {
  Stream *s = static_cast<Stream *>(context);
  if (s->rewriting || info->n_added == 0 || s->state == Stream::Untracked) return;
  const size_t total = evbuffer_get_length(buffer);
  const size_t added = std::min(info->n_added, total);
  // Bytes of the new part, copied out only where they are read (a body
  // that merely passes is counted, not copied).
  const auto peek = [&](size_t at, size_t n) {
    std::string bytes(n, '\0');
    evbuffer_ptr from;
    evbuffer_ptr_set(buffer, &from, total - added + at, EVBUFFER_PTR_SET);
    if (n > 0) evbuffer_copyout_from(buffer, &from, &bytes[0], n);
    return bytes;
  };

  size_t keep = added;  // of the new bytes, how many the parser gets
  int64_t pad = 0;      // zero bytes added after them
  size_t i = 0;
  while (i < added) {
    if (s->state == Stream::Untracked) break;
    if (s->state == Stream::Dead) {
      keep = std::min(keep, i);
      break;
    }
    if (s->state == Stream::Head) {
      // Up to the end of the head, which the last 4 bytes read show.
      const std::string piece = peek(i, std::min<size_t>(added - i, 4096));
      size_t used = 0;
      bool ended = false;
      while (used < piece.size() && !ended) {
        s->head += piece[used++];
        ended = s->head.size() >= 4 && s->head.compare(s->head.size() - 4, 4, "\r\n\r\n") == 0;
      }
      i += used;
      if (!ended) continue;
      FakeRequest request;
      int64_t length = 0;
      bool chunked = false;
      const bool parsed = ParseHead(s->head.substr(0, s->head.size() - 4), &request, &length, &chunked);
      s->head.clear();
      if (!parsed || chunked) {
        s->state = Stream::Untracked;
        break;
      }
      const int64_t cutAt = s->owner->TakeRule(request, length);
      if (cutAt >= 0) {
        s->state = Stream::Cutting;
        s->cutLeft = cutAt;
        s->padding = length - cutAt;
        s->cutBody.clear();
      } else if (length > 0) {
        s->state = Stream::Body;
        s->bodyLeft = length;
      }
      continue;
    }
    if (s->state == Stream::Body) {
      const size_t n = static_cast<size_t>(std::min<int64_t>(s->bodyLeft, added - i));
      i += n;
      s->bodyLeft -= static_cast<int64_t>(n);
      if (s->bodyLeft == 0) s->state = Stream::Head;
      continue;
    }
    // Cutting: the body bytes before the cut pass.
    const size_t n = static_cast<size_t>(std::min<int64_t>(s->cutLeft, added - i));
    s->cutBody += peek(i, n);
    i += n;
    s->cutLeft -= static_cast<int64_t>(n);
    if (s->cutLeft > 0) continue;
    // The parser gets a whole body, so no request is left half read; the
    // client's further bytes go nowhere.
    keep = i;
    pad = s->padding;
    s->cutPending = true;
    s->state = Stream::Dead;
  }
  if (keep == added && pad == 0) return;

  s->rewriting = true;
  std::string all(total, '\0');
  evbuffer_remove(buffer, &all[0], total);
  evbuffer_add(buffer, all.data(), total - added + keep);
  if (pad > 0) {
    const std::string zeros(static_cast<size_t>(pad), '\0');
    evbuffer_add(buffer, zeros.data(), zeros.size());
  }
  s->rewriting = false;
}
