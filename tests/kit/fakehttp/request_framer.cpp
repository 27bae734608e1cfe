/*
 * Rewrites a connection's raw request bytes in its evhttp input buffer before evhttp parses them.
 * OnInput, an evbuffer callback, frames each arrival past the bytes already framed and replaces
 * them in the buffer only when framing changed something. Filter walks a per-connection state
 * machine through heads, Content-Length bodies and chunked bodies. RewriteHead turns extension
 * methods into POST, empties held Expect requests and shows sized bodies to the watcher.
 */
#include "tests/kit/fakehttp/request_framer.h"

#include <event2/bufferevent.h>
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// If no blank line turns up within this many buffered bytes, the connection switches to
// pass-through for good.
constexpr size_t kMaxHead = 1 << 20;

bool KnownToEvhttp(const std::string &method) {
  static const char *const known[] = {"GET",     "POST",  "HEAD",    "PUT",  "DELETE",
                                      "OPTIONS", "TRACE", "CONNECT", "PATCH"};
  for (const char *name : known)
    if (method == name) return true;
  return false;
}

// `left` counts the bytes still owed by the current Content-Length body or chunk. holdExpect is
// read at each head, so a change applies to later requests on the same connection.
struct Framer {
  enum State { kHead, kBody, kChunkSize, kChunkData, kChunkEnd, kTrailer, kDiscard, kPass };
  State state = kHead;
  uint64_t left = 0;
  const std::atomic<bool> *holdExpect = nullptr;
  const BodyWatcher *watcher = nullptr;
  FakeRequest head;     // kBody: the request whose body passes, for the watcher
  int64_t offset = 0;   // kBody: its body bytes so far

  bool Watching() const { return watcher && *watcher; }
};

// Moves up to n bytes from src to dst; the count moved.
size_t MoveBytes(evbuffer *src, evbuffer *dst, uint64_t n) {
  const size_t have = evbuffer_get_length(src);
  const size_t take = n < have ? static_cast<size_t>(n) : have;
  return take == 0 ? 0 : static_cast<size_t>(evbuffer_remove_buffer(src, dst, take));
}

// The position just past the next CRLF in src, or -1.
ev_ssize_t LineEnd(evbuffer *src) {
  evbuffer_ptr at = evbuffer_search(src, "\r\n", 2, nullptr);
  return at.pos < 0 ? -1 : at.pos + 2;
}

std::string Take(evbuffer *src, size_t n) {
  std::string text(n, '\0');
  if (n) evbuffer_remove(src, &text[0], n);
  return text;
}

bool HeaderIs(const std::string &line, const char *name, std::string *value) {
  // The name must fill everything before the colon, compared case-insensitively: "content-length:
  // 5" matches "Content-Length", but "Content-Length-X: 5" does not. Leading spaces and tabs of
  // the value are skipped; trailing ones are kept.
  const size_t colon = line.find(':');
  if (colon == std::string::npos || strncasecmp(line.c_str(), name, colon) != 0 ||
      strlen(name) != colon)
    return false;
  size_t from = colon + 1;
  while (from < line.size() && (line[from] == ' ' || line[from] == '\t')) ++from;
  *value = line.substr(from);
  return true;
}

// Rewrites one request head (without its final empty line) and sets the
// state for its body.
std::string RewriteHead(Framer *f, const std::string &head) {
  std::vector<std::string> lines;
  size_t start = 0;
  // The head has no final empty line, so every CRLF ends a line and lines[0] is the request line.
  while (start <= head.size()) {
    const size_t end = head.find("\r\n", start);
    lines.push_back(head.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 2;
  }
  const std::string method = lines[0].substr(0, lines[0].find(' '));
  bool chunked = false, hasLength = false, expect = false;
  uint64_t length = 0;
  for (size_t i = 1; i < lines.size(); ++i) {
    std::string value;
    if (HeaderIs(lines[i], "Content-Length", &value)) {
      hasLength = true;
      // A value that is not a number parses as 0, which leaves the framer expecting the next head.
      length = strtoull(value.c_str(), nullptr, 10);
    } else if (HeaderIs(lines[i], "Transfer-Encoding", &value)) {
      chunked = strcasecmp(value.c_str(), "chunked") == 0;
    } else if (HeaderIs(lines[i], "Expect", &value)) {
      expect = strcasecmp(value.c_str(), "100-continue") == 0;
    }
  }
  const bool extension = !KnownToEvhttp(method);
  // Only Content-Length bodies of at least one byte reach the watcher, never chunked ones. Its
  // head holds the method, the path cut at the first space or '?', and every header line with a
  // colon. The watcher is told at once, with offset 0 and no bytes.
  if (f->Watching() && hasLength && length > 0 && !chunked) {
    const std::string target = lines[0].substr(method.size() + 1);
    f->head = FakeRequest();
    f->head.method = method;
    f->head.path = target.substr(0, target.find_first_of(" ?"));
    for (size_t i = 1; i < lines.size(); ++i) {
      const size_t colon = lines[i].find(':');
      if (colon == std::string::npos) continue;
      std::string value;
      HeaderIs(lines[i], lines[i].substr(0, colon).c_str(), &value);
      f->head.headers.emplace_back(lines[i].substr(0, colon), value);
    }
    f->offset = 0;
    (*f->watcher)(f->head, 0, std::string());
  }
  // A held head such as "PUT /x HTTP/1.1", "Expect: 100-continue", "Content-Length: 5" becomes the
  // request line, the Expect value under kHeldExpectHeader, then "Content-Length: 0" and
  // "Connection: close". kDiscard then drains the five body bytes and everything after them.
  const bool hold = expect && f->holdExpect && f->holdExpect->load();
  // "PROPFIND /a HTTP/1.1" becomes "POST /a HTTP/1.1", and the real method is added after the
  // other headers in kOriginalMethodHeader.
  std::string out = extension ? "POST" + lines[0].substr(method.size()) : lines[0];
  out += "\r\n";
  for (size_t i = 1; i < lines.size(); ++i) {
    std::string value;
    if (hold && (HeaderIs(lines[i], "Content-Length", &value) ||
                 HeaderIs(lines[i], "Transfer-Encoding", &value) ||
                 HeaderIs(lines[i], "Connection", &value)))
      continue;
    if (hold && HeaderIs(lines[i], "Expect", &value)) {
      out += std::string(kHeldExpectHeader) + ": " + value + "\r\n";
      continue;
    }
    out += lines[i] + "\r\n";
  }
  if (extension) out += std::string(kOriginalMethodHeader) + ": " + method + "\r\n";
  if (hold) {
    out += "Content-Length: 0\r\nConnection: close\r\n";
    f->state = Framer::kDiscard;
  } else if (chunked) {
    f->state = Framer::kChunkSize;
  } else if (hasLength && length > 0) {
    f->state = Framer::kBody;
    f->left = length;
  } else {
    // An extension request without a Content-Length is given an explicit empty body, as the POST
    // it now is.
    if (extension && !hasLength) out += "Content-Length: 0\r\n";
    f->state = Framer::kHead;
  }
  return out + "\r\n";
}

bufferevent_filter_result Filter(evbuffer *src, evbuffer *dst, ev_ssize_t, bufferevent_flush_mode,
                                 void *context) {
  Framer *f = static_cast<Framer *>(context);
  const size_t before = evbuffer_get_length(dst);
  for (;;) {
    if (evbuffer_get_length(src) == 0) break;
    if (f->state == Framer::kPass) {
      evbuffer_add_buffer(dst, src);
      break;
    }
    if (f->state == Framer::kDiscard) {
      evbuffer_drain(src, evbuffer_get_length(src));
      break;
    }
    // The watcher gets a copy of each arriving piece before the piece is moved, so it learns of
    // bytes even when the body never completes.
    if (f->state == Framer::kBody && f->Watching()) {
      const size_t have = evbuffer_get_length(src);
      std::string piece(f->left < have ? static_cast<size_t>(f->left) : have, '\0');
      evbuffer_copyout(src, &piece[0], piece.size());
      (*f->watcher)(f->head, f->offset, piece);
      f->offset += static_cast<int64_t>(piece.size());
    }
    if (f->state == Framer::kBody || f->state == Framer::kChunkData) {
      // A body or chunk that has not fully arrived waits for more input. A finished body returns
      // to kHead; a finished chunk goes to kChunkEnd for its CRLF.
      f->left -= MoveBytes(src, dst, f->left);
      if (f->left > 0) break;
      f->state = f->state == Framer::kBody ? Framer::kHead : Framer::kChunkEnd;
      continue;
    }
    if (f->state == Framer::kHead) {
      evbuffer_ptr end = evbuffer_search(src, "\r\n\r\n", 4, nullptr);
      if (end.pos < 0) {
        // Not a head this filter understands: evhttp decides what it is.
        if (evbuffer_get_length(src) > kMaxHead) f->state = Framer::kPass;
        break;
      }
      const std::string head = Take(src, static_cast<size_t>(end.pos));
      evbuffer_drain(src, 4);
      const std::string out = RewriteHead(f, head);
      evbuffer_add(dst, out.data(), out.size());
      continue;
    }
    // Chunk-size, chunk-end and trailer lines pass through unchanged once a whole CRLF-ended line
    // is buffered.
    const ev_ssize_t lineEnd = LineEnd(src);
    if (lineEnd < 0) break;
    const std::string line = Take(src, static_cast<size_t>(lineEnd));
    evbuffer_add(dst, line.data(), line.size());
    if (f->state == Framer::kChunkSize) {
      // The size is read as hex and parsing stops at a chunk extension or the CRLF. Size 0 moves
      // on to the trailer, which ends at its empty line.
      f->left = strtoull(line.c_str(), nullptr, 16);
      f->state = f->left == 0 ? Framer::kTrailer : Framer::kChunkData;
    } else if (f->state == Framer::kChunkEnd) {
      f->state = Framer::kChunkSize;
    } else if (line == "\r\n") {  // end of the trailer
      f->state = Framer::kHead;
    }
  }
  return evbuffer_get_length(dst) > before ? BEV_OK : BEV_NEED_MORE;
}

}  // namespace

// `pending` carries bytes the framer has not yet passed on, such as half a head, across callbacks.
// `ready` counts the bytes at the front of input that are already framed, so they are never framed
// twice.
struct RequestFramer::State {
  Framer framer;
  evbuffer *input = nullptr;
  evbuffer_cb_entry *entry = nullptr;
  evbuffer *pending = nullptr;  // received bytes the framer could not pass on yet
  size_t ready = 0;             // bytes at the head of input already framed
};

RequestFramer::RequestFramer(evbuffer *input, const std::atomic<bool> *holdExpect,
                             const BodyWatcher *watcher)
    : state(new State) {
  state->framer.holdExpect = holdExpect;
  state->framer.watcher = watcher;
  state->input = input;
  state->pending = evbuffer_new();
  if (input && state->pending) state->entry = evbuffer_add_cb(input, OnInput, state.get());
}

RequestFramer::~RequestFramer() {
  if (state->pending) evbuffer_free(state->pending);
}

void RequestFramer::OnInput(evbuffer *buffer, const evbuffer_cb_info *info, void *self) {
  State *s = static_cast<State *>(self);
  // evhttp takes what it reads from the head.
  s->ready -= info->n_deleted < s->ready ? info->n_deleted : s->ready;
  const size_t total = evbuffer_get_length(buffer);
  if (info->n_added == 0 || total <= s->ready) return;
  // Frame a copy of the new bytes; the buffer is changed only when framing
  // changed something, so other watchers of the input see plain requests as
  // they came.
  std::string fresh(total - s->ready, '\0');
  evbuffer_ptr at;
  evbuffer_ptr_set(buffer, &at, s->ready, EVBUFFER_PTR_SET);
  evbuffer_copyout_from(buffer, &at, &fresh[0], fresh.size());
  // Bytes already held in pending were removed from the buffer earlier, so in that case output
  // equal to `fresh` is not enough to leave the buffer alone.
  const bool pendingBefore = evbuffer_get_length(s->pending) > 0;
  evbuffer_add(s->pending, fresh.data(), fresh.size());
  evbuffer *out = evbuffer_new();
  if (!out) return;
  Filter(s->pending, out, -1, BEV_NORMAL, &s->framer);
  const size_t framed = evbuffer_get_length(out);
  std::string outText(framed, '\0');
  if (framed) evbuffer_copyout(out, &outText[0], framed);
  // Fast path: nothing was held before or now, and the framed text equals the arrival, so the
  // bytes stay where they are and only `ready` moves.
  if (!pendingBefore && evbuffer_get_length(s->pending) == 0 && outText == fresh) {
    s->ready = total;
    evbuffer_free(out);
    return;
  }
  // Our own changes below must not call back into this.
  evbuffer_cb_clear_flags(buffer, s->entry, EVBUFFER_CB_ENABLED);
  // The framed prefix is set aside, the raw new bytes are dropped, and the prefix goes back ahead
  // of the framed output. For example, when "GET / HT" arrives nothing is framed, so those bytes
  // wait in pending, outside the buffer, until the head is complete.
  evbuffer *head = evbuffer_new();
  if (head) {
    evbuffer_remove_buffer(buffer, head, s->ready);
    evbuffer_drain(buffer, evbuffer_get_length(buffer));  // the new bytes, framed in `out`
    evbuffer_add_buffer(buffer, head);
    evbuffer_add_buffer(buffer, out);
    s->ready = evbuffer_get_length(buffer);
    evbuffer_free(head);
  }
  evbuffer_free(out);
  evbuffer_cb_set_flags(buffer, s->entry, EVBUFFER_CB_ENABLED);
}
