#include "tests/plugins_webdav/fake_dav_server.h"

#include <event2/http.h>

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>

namespace {

constexpr const char kBase[] = "/dav";

std::string Decode(const std::string &text) {
  size_t size = 0;
  char *plain = evhttp_uridecode(text.c_str(), 0, &size);
  const std::string out = plain ? std::string(plain, size) : std::string();
  free(plain);
  return out;
}

// Each segment escaped, the "/" between them kept.
std::string Encode(const std::string &path) {
  std::string out;
  size_t start = 0;
  for (;;) {
    const size_t end = path.find('/', start);
    const std::string segment = path.substr(start, end == std::string::npos ? end : end - start);
    char *escaped = evhttp_uriencode(segment.data(), static_cast<ev_ssize_t>(segment.size()), 0);
    out += escaped ? escaped : "";
    free(escaped);
    if (end == std::string::npos) return out;
    out += '/';
    start = end + 1;
  }
}

// "/dav/x%20y/" -> "/x y"; "/dav" -> "".
std::string TreePath(const std::string &escaped) {
  std::string path = Decode(escaped).substr(sizeof kBase - 1);
  while (!path.empty() && path.back() == '/') path.pop_back();
  return path;
}

std::string ParentOf(const std::string &path) { return path.substr(0, path.rfind('/')); }

bool IsTemporaryPath(const std::string &path) {
  const std::string name = path.substr(path.rfind('/') + 1);
  return name.size() > 9 && name.compare(0, 4, ".qf-") == 0 &&
         name.compare(name.size() - 5, 5, ".part") == 0;
}

bool SameText(const std::string &a, const std::string &b, bool anyCase) {
  return anyCase ? strcasecmp(a.c_str(), b.c_str()) == 0 : a == b;
}

bool Within(const std::string &path, const std::string &folder, bool anyCase) {
  return path.size() > folder.size() && path[folder.size()] == '/' &&
         SameText(path.substr(0, folder.size()), folder, anyCase);
}

// The tree path of a "Destination" or "If" tag: a full URL or a path.
std::string TreePathOfReference(const std::string &reference) {
  const size_t scheme = reference.find("://");
  const size_t at = reference.find(kBase, scheme == std::string::npos
                                              ? 0
                                              : reference.find('/', scheme + 3));
  return at == std::string::npos ? std::string("\x01") : TreePath(reference.substr(at));
}

std::string EtagOf(uint64_t version) { return "\"v" + std::to_string(version) + "\""; }

std::string StrongPart(const std::string &etag) {
  return etag.compare(0, 2, "W/") == 0 ? etag.substr(2) : etag;
}

std::string HttpDate(int64_t seconds) {
  const time_t t = static_cast<time_t>(seconds);
  tm fields{};
  gmtime_r(&t, &fields);
  char text[64];
  strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &fields);
  return text;
}

std::string ResponseXml(const std::string &path, bool folder, size_t size, int64_t modified,
                        const std::string &etagXml) {
  std::string href = Encode(std::string(kBase) + path) + (folder ? "/" : "");
  std::string props = folder ? "<D:resourcetype><D:collection/></D:resourcetype>"
                             : "<D:resourcetype/><D:getcontentlength>" + std::to_string(size) +
                                   "</D:getcontentlength>";
  return "<D:response><D:href>" + href + "</D:href><D:propstat><D:prop>" + props +
         "<D:getlastmodified>" + HttpDate(modified) + "</D:getlastmodified>"
         "<D:getetag>" + etagXml + "</D:getetag>"
         "</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>";
}

}  // namespace

FakeDavServer::FakeDavServer() {
  http.AcceptExtensionMethods();
  tree[""].folder = true;
  http.WatchRequestBodies([this](const FakeRequest &head, int64_t offset, const std::string &bytes) {
    OnBody(head, offset, bytes);
  });
  http.RoutePrefix("*", kBase, [this](const FakeRequest &r) {
    FakeReply reply = Handle(r);
    std::lock_guard<std::mutex> lock(mutex);
    if (mode.closeConnections) reply.Header("Connection", "close");
    reply.Header("Date", HttpDate(time(nullptr) + mode.clockOffset));
    return reply;
  });
}

void FakeDavServer::OnBody(const FakeRequest &head, int64_t offset, const std::string &bytes) {
  if (head.method != "PUT" || head.path.compare(0, sizeof kBase - 1, kBase) != 0) return;
  std::lock_guard<std::mutex> lock(mutex);
  arrived += static_cast<int64_t>(bytes.size());
  if (!mode.putInPlace) return;
  const std::string path = Resolve(TreePath(head.path));
  auto parent = tree.find(ParentOf(path));
  if (path.empty() || parent == tree.end() || !parent->second.folder) return;
  auto it = tree.find(path);
  if (it != tree.end() && it->second.folder) return;
  Entry &entry = tree[path];
  if (offset == 0) entry = Entry{false, "", 0, 0};
  entry.bytes.resize(static_cast<size_t>(offset));
  entry.bytes += bytes;
  entry.modified = time(nullptr) + mode.clockOffset;
  entry.version = ++writes;
}

int64_t FakeDavServer::Now() const {
  std::lock_guard<std::mutex> lock(mutex);
  return time(nullptr) + mode.clockOffset;
}

int64_t FakeDavServer::BodyBytesArrived() const {
  std::lock_guard<std::mutex> lock(mutex);
  return arrived;
}

std::vector<std::string> FakeDavServer::Paths() const {
  std::lock_guard<std::mutex> lock(mutex);
  std::vector<std::string> out;
  for (const auto &entry : tree)
    if (!entry.first.empty()) out.push_back(entry.first);
  return out;
}

void FakeDavServer::SetMode(const Mode &m) {
  std::lock_guard<std::mutex> lock(mutex);
  mode = m;
  active.clear();
  for (const Refusal &rule : m.refusals) active.push_back(ActiveRefusal{rule, 0, ""});
  appeared.assign(m.appearances.size(), false);
  http.HoldExpectations(m.refuseExpect);
}

void FakeDavServer::Store(const std::string &path, Entry entry) {
  entry.version = ++writes;
  tree[path] = std::move(entry);
}

void FakeDavServer::EraseWithin(const std::string &path) {
  for (auto it = tree.begin(); it != tree.end();)
    it = Within(it->first, path, mode.caseInsensitive) ? tree.erase(it) : std::next(it);
}

void FakeDavServer::PutFile(const std::string &path, const std::string &bytes, int64_t modified) {
  std::lock_guard<std::mutex> lock(mutex);
  Store(path, Entry{false, bytes, modified, 0});
}

void FakeDavServer::PutFolder(const std::string &path) {
  std::lock_guard<std::mutex> lock(mutex);
  Store(path, Entry{true, "", kOldTime, 0});
}

bool FakeDavServer::Has(const std::string &path) const {
  std::lock_guard<std::mutex> lock(mutex);
  return tree.count(path) > 0;
}

bool FakeDavServer::IsFolder(const std::string &path) const {
  std::lock_guard<std::mutex> lock(mutex);
  auto it = tree.find(path);
  return it != tree.end() && it->second.folder;
}

std::string FakeDavServer::Bytes(const std::string &path) const {
  std::lock_guard<std::mutex> lock(mutex);
  auto it = tree.find(path);
  return it == tree.end() ? std::string() : it->second.bytes;
}

std::string FakeDavServer::Resolve(const std::string &path) const {
  if (!mode.caseInsensitive || tree.count(path)) return path;
  for (const auto &entry : tree)
    if (SameText(entry.first, path, true)) return entry.first;
  return path;
}

FakeReply FakeDavServer::Propfind(const std::string &path, const std::string &depth) {
  auto self = tree.find(path);
  if (self == tree.end()) return FakeReply::Text(404, "no such item");
  const auto &unreadable = mode.unreadableFolders;
  if (std::find(unreadable.begin(), unreadable.end(), path) != unreadable.end()) {
    const std::string refused = "<D:status>HTTP/1.1 403 Forbidden</D:status>";
    const std::string response =
        "<D:response><D:href>" + Encode(std::string(kBase) + path) + "/</D:href>" +
        (mode.unreadByResponseStatus
             ? refused
             : "<D:propstat><D:prop><D:resourcetype/><D:getcontentlength/><D:creationdate/>"
               "<D:lastaccessed/><D:getlastmodified/></D:prop>" + refused + "</D:propstat>") +
        "</D:response>";
    return FakeReply::Text(207,
                           "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                           "<D:multistatus xmlns:D=\"DAV:\">" + response + "</D:multistatus>",
                           mode.propfindType);
  }
  auto etag = [&](const Entry &entry) {
    return mode.etagXml.empty() ? EtagOf(entry.version) : mode.etagXml;
  };
  std::string body = ResponseXml(path, self->second.folder, self->second.bytes.size(),
                                 self->second.modified, etag(self->second));
  if (depth != "0" && self->second.folder)
    for (const auto &entry : tree)
      if (!entry.first.empty() && entry.first != path && ParentOf(entry.first) == path &&
          !(mode.hideDotNames && entry.first.compare(path.size(), 2, "/.") == 0))
        body += ResponseXml(entry.first, entry.second.folder, entry.second.bytes.size(),
                            entry.second.modified, etag(entry.second));
  return FakeReply::Text(207,
                         "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                         "<D:multistatus xmlns:D=\"DAV:\">" + body + "</D:multistatus>",
                         mode.propfindType);
}

const FakeDavServer::ActiveRefusal *FakeDavServer::RefusalFor(
    const std::string &method, const std::vector<std::string> &about) {
  const bool anyCase = mode.caseInsensitive;
  for (ActiveRefusal &a : active) {
    const Refusal &rule = a.rule;
    if (a.seen >= rule.nth) {  // started: does its scope hold this request?
      bool refused = false;
      for (const std::string &path : about)
        refused = refused || rule.scope == Refusal::kEverything ||
                  (rule.scope == Refusal::kSameMethod && method == rule.method) ||
                  (rule.scope == Refusal::kSameItem && SameText(path, a.item, anyCase)) ||
                  (rule.scope == Refusal::kSameFolder &&
                   (Within(path, ParentOf(a.item), anyCase) ||
                    SameText(path, ParentOf(a.item), anyCase)));
      if (refused && rule.scope != Refusal::kThisRequest) return &a;
      continue;
    }
    if (!rule.method.empty() && rule.method != method) continue;
    for (const std::string &path : about) {
      const bool match = rule.about == Refusal::kAnything ||
                         (rule.about == Refusal::kTemporary && IsTemporaryPath(path)) ||
                         (rule.about == Refusal::kName && SameText(path, rule.name, anyCase));
      if (!match) continue;
      if (++a.seen < rule.nth) break;
      a.item = path;
      return &a;
    }
  }
  return nullptr;
}

void FakeDavServer::Appear(const std::string &method, const std::vector<std::string> &about) {
  for (size_t i = 0; i < mode.appearances.size(); ++i) {
    const Appearance &a = mode.appearances[i];
    if (appeared[i] || a.afterMethod != method) continue;
    bool match = a.afterPath.empty();
    for (const std::string &path : about)
      match = match || SameText(path, a.afterPath, mode.caseInsensitive);
    if (!match) continue;
    appeared[i] = true;
    const std::string folder = Resolve(a.folder);
    tree.erase(folder);
    EraseWithin(folder);
    Store(folder, Entry{true, "", time(nullptr) + mode.clockOffset, 0});
    Store(folder + "/inside.txt", Entry{false, "inside", time(nullptr) + mode.clockOffset, 0});
  }
}

// RFC 4918 "If": lists tagged with a resource apply to it, untagged ones to
// the request's own; each group of lists holds when one of its lists does,
// a list when all its conditions do. Conditions are entity tags ("[...]",
// compared without the weak mark) and state tokens ("<...>"), which never
// match here (the server keeps no locks); "Not" turns the next one round.
bool FakeDavServer::IfHolds(const std::string &header, const std::string &source,
                            const std::string &dest) const {
  std::map<std::string, bool> anyListHolds;  // resource -> a list held
  std::string tag = source;
  size_t at = 0;
  while (at < header.size()) {
    const char c = header[at];
    if (c == ' ' || c == '\t') {
      ++at;
    } else if (c == '<') {
      const size_t end = header.find('>', at);
      if (end == std::string::npos) return false;
      tag = mode.ifAgainstSource
                ? source
                : Resolve(TreePathOfReference(header.substr(at + 1, end - at - 1)));
      at = end + 1;
    } else if (c == '(') {
      const size_t end = header.find(')', at);
      if (end == std::string::npos) return false;
      const std::string list = header.substr(at + 1, end - at - 1);
      auto item = tree.find(tag);
      bool holds = true, negate = false;
      for (size_t i = 0; i < list.size();) {
        if (list.compare(i, 3, "Not") == 0) {
          negate = true;
          i += 3;
        } else if (list[i] == '[' || list[i] == '<') {
          const size_t close = list.find(list[i] == '[' ? ']' : '>', i);
          if (close == std::string::npos) return false;
          bool match = false;
          if (list[i] == '[' && item != tree.end())
            match = StrongPart(list.substr(i + 1, close - i - 1)) == EtagOf(item->second.version);
          holds = holds && (match != negate);
          negate = false;
          i = close + 1;
        } else {
          ++i;
        }
      }
      // Lists about resources the request does not touch are passed over.
      if (tag == source || tag == dest) anyListHolds[tag] = anyListHolds[tag] || holds;
      at = end + 1;
    } else {
      return false;
    }
  }
  for (const auto &resource : anyListHolds)
    if (!resource.second) return false;
  return true;
}

FakeReply FakeDavServer::Handle(const FakeRequest &r) {
  std::lock_guard<std::mutex> lock(mutex);
  if (mode.basicAndNtlm) {
    // NTLM as far as libcurl needs it: a fixed challenge to its first
    // message, any third message accepted.
    const std::string auth = r.Header("Authorization");
    if (auth.rfind("NTLM TlRMTVNTUAAB", 0) == 0)
      return FakeReply::Text(401, "challenge").Header("WWW-Authenticate", "NTLM TlRMTVNTUAACAAAAAAAAACAAAAABggAAASNFZ4mrze8=");
    if (auth.empty() || (auth.rfind("NTLM ", 0) == 0 && auth.rfind("NTLM TlRMTVNTUAAD", 0) != 0))
      return FakeReply::Text(401, "sign in")
          .Header("WWW-Authenticate", "Basic realm=\"fake\"")
          .Header("WWW-Authenticate", "NTLM");
  }
  if (mode.failStatus) return FakeReply::Text(mode.failStatus, "failing on purpose");
  const std::string path = Resolve(TreePath(r.path));
  std::vector<std::string> about{path};
  if (r.method == "MOVE") about.push_back(Resolve(TreePathOfReference(r.Header("Destination"))));
  bool dropAfter = false;
  if (const ActiveRefusal *refusal = RefusalFor(r.method, about)) {
    dropAfter = refusal->rule.dropAfter;
    if (!dropAfter) {
      FakeReply refused = FakeReply::Text(refusal->rule.status, "refused on purpose");
      refused.drop = refusal->rule.drop;
      if (!refusal->rule.allow.empty()) refused.Header("Allow", refusal->rule.allow);
      return refused;
    }
  }
  FakeReply reply = Serve(r, path);
  Appear(r.method, about);
  if (dropAfter) reply.drop = true;
  return reply;
}

FakeReply FakeDavServer::Move(const FakeRequest &r, const std::string &path) {
  const std::string destination = r.Header("Destination");
  if (mode.pathOnlyDestination && destination.find("://") != std::string::npos)
    return FakeReply::Text(400, "path form only");
  const std::string to = Resolve(TreePathOfReference(destination));
  if (!tree.count(path) || !tree.count(ParentOf(to))) return FakeReply::Text(409, "bad move");
  if (r.HasHeader("If") && !IfHolds(r.Header("If"), path, to))
    return FakeReply::Text(412, "a condition does not hold");
  const bool replaced = tree.count(to) > 0;
  // "Overwrite" is T when absent; a destination is removed whole first.
  if (replaced && r.Header("Overwrite") == "F") return FakeReply::Text(412, "exists");
  const Entry moved = tree[path];
  tree.erase(to);
  EraseWithin(to);
  tree.erase(path);
  tree[to] = moved;
  return FakeReply::Text(replaced ? 204 : 201, "");
}

FakeReply FakeDavServer::Serve(const FakeRequest &r, const std::string &path) {
  if (mode.refuseControlPaths)
    for (unsigned char c : path)
      if (c < 0x20 || c == 0x7f) return FakeReply::Text(400, "control byte in the path");
  if (r.method == "PROPFIND") {
    auto item = tree.find(path);
    if (mode.writtenBeforeDepth0 && r.Header("Depth") == "0" && item != tree.end() &&
        !item->second.folder)
      item->second.modified = time(nullptr) + mode.clockOffset;
    FakeReply answer = mode.propfindBody.empty()
                           ? Propfind(path, r.Header("Depth"))
                           : FakeReply::Text(207, mode.propfindBody, mode.propfindType);
    answer.gzip = mode.gzipXml;
    return answer;
  }
  if (r.method == "PUT") {
    if ((mode.refuseExpect || mode.late417) && r.HasHeader("Expect"))
      return FakeReply::Text(417, "no expectations");
    if (mode.dropPut) {
      FakeReply drop;
      drop.drop = true;
      return drop;
    }
    auto parent = tree.find(ParentOf(path));
    if (parent == tree.end() || !parent->second.folder) return FakeReply::Text(409, "no parent");
    auto existing = tree.find(path);
    if (existing != tree.end() && existing->second.folder)
      return FakeReply::Text(405, "a collection");
    if (mode.putStatus) return FakeReply::Text(mode.putStatus, "failing on purpose");
    Store(path, Entry{false, r.body, time(nullptr) + mode.clockOffset, 0});
    return FakeReply::Text(201, "");
  }
  if (r.method == "MKCOL") {
    if (tree.count(path)) return FakeReply::Text(405, "exists");
    Store(path, Entry{true, "", time(nullptr) + mode.clockOffset, 0});
    return FakeReply::Text(201, "");
  }
  if (r.method == "DELETE") {
    if (!tree.erase(path)) return FakeReply::Text(404, "no such item");
    EraseWithin(path);
    return FakeReply::Text(204, "");
  }
  if (r.method == "MOVE") return Move(r, path);
  if (r.method == "GET") {
    auto entry = tree.find(path);
    if (entry == tree.end() || entry->second.folder) return FakeReply::Text(404, "no such file");
    const std::string &bytes = entry->second.bytes;
    const std::string range = r.Header("Range");
    unsigned long long from = 0, to = 0;
    if (range.empty() && !mode.partForWholeGet.empty() &&
        sscanf(mode.partForWholeGet.c_str(), "bytes %llu-%llu", &from, &to) == 2 && from <= to &&
        to < bytes.size())
      return FakeReply::Text(206, bytes.substr(from, to - from + 1), "application/octet-stream")
          .Header("Content-Range", mode.partForWholeGet);
    if (mode.ignoreRange || sscanf(range.c_str(), "bytes=%llu-%llu", &from, &to) != 2)
      return FakeReply::Text(200, bytes, "application/octet-stream");
    if (from >= bytes.size()) return FakeReply::Text(416, "");
    if (to >= bytes.size()) to = bytes.size() - 1;
    FakeReply part = FakeReply::Text(206, bytes.substr(from, to - from + 1),
                                     "application/octet-stream");
    part.Header("Content-Range", "bytes " + std::to_string(from) + "-" + std::to_string(to) + "/" +
                                     std::to_string(bytes.size()));
    if (mode.shortGet) part.body.resize(part.body.size() / 2);  // a whole, short answer
    if (mode.cutGet) part.cutAfter = static_cast<int64_t>(part.body.size() / 2);
    return part;
  }
  return FakeReply::Text(405, "method not allowed");
}
