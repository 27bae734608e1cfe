#include "tests/plugins_webdav/fake_dav_server.h"

#include <event2/http.h>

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

std::string HttpDate(int64_t seconds) {
  const time_t t = static_cast<time_t>(seconds);
  tm fields{};
  gmtime_r(&t, &fields);
  char text[64];
  strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &fields);
  return text;
}

std::string ResponseXml(const std::string &path, bool folder, size_t size, int64_t modified) {
  std::string href = Encode(std::string(kBase) + path) + (folder ? "/" : "");
  std::string props = folder ? "<D:resourcetype><D:collection/></D:resourcetype>"
                             : "<D:resourcetype/><D:getcontentlength>" + std::to_string(size) +
                                   "</D:getcontentlength>";
  return "<D:response><D:href>" + href + "</D:href><D:propstat><D:prop>" + props +
         "<D:getlastmodified>" + HttpDate(modified) + "</D:getlastmodified>"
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
  const std::string path = TreePath(head.path);
  if (path.empty() || !tree.count(ParentOf(path))) return;
  Entry &entry = tree[path];
  if (offset == 0) entry = Entry{false, "", 0};
  entry.bytes.resize(static_cast<size_t>(offset));
  entry.bytes += bytes;
  entry.modified = time(nullptr) + mode.clockOffset;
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
  http.HoldExpectations(m.refuseExpect);
}

void FakeDavServer::PutFile(const std::string &path, const std::string &bytes, int64_t modified) {
  std::lock_guard<std::mutex> lock(mutex);
  tree[path] = Entry{false, bytes, modified};
}

void FakeDavServer::PutFolder(const std::string &path) {
  std::lock_guard<std::mutex> lock(mutex);
  tree[path] = Entry{true, "", kOldTime};
}

bool FakeDavServer::Has(const std::string &path) const {
  std::lock_guard<std::mutex> lock(mutex);
  return tree.count(path) > 0;
}

std::string FakeDavServer::Bytes(const std::string &path) const {
  std::lock_guard<std::mutex> lock(mutex);
  auto it = tree.find(path);
  return it == tree.end() ? std::string() : it->second.bytes;
}

FakeReply FakeDavServer::Propfind(const std::string &path, const std::string &depth) {
  auto self = tree.find(path);
  if (self == tree.end()) return FakeReply::Text(404, "no such item");
  std::string body = ResponseXml(path, self->second.folder, self->second.bytes.size(),
                                 self->second.modified);
  if (depth != "0" && self->second.folder)
    for (const auto &entry : tree)
      if (!entry.first.empty() && entry.first != path && ParentOf(entry.first) == path)
        body += ResponseXml(entry.first, entry.second.folder, entry.second.bytes.size(),
                            entry.second.modified);
  return FakeReply::Text(207,
                         "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                         "<D:multistatus xmlns:D=\"DAV:\">" + body + "</D:multistatus>",
                         mode.propfindType);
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
  const std::string path = TreePath(r.path);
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
    if (!tree.count(ParentOf(path))) return FakeReply::Text(409, "no parent");
    if (mode.putStatus) return FakeReply::Text(mode.putStatus, "failing on purpose");
    tree[path] = Entry{false, r.body, time(nullptr) + mode.clockOffset};
    return FakeReply::Text(201, "");
  }
  if (r.method == "MKCOL") {
    if (tree.count(path)) return FakeReply::Text(405, "exists");
    tree[path] = Entry{true, "", time(nullptr) + mode.clockOffset};
    return FakeReply::Text(201, "");
  }
  if (r.method == "DELETE") {
    if (!tree.erase(path)) return FakeReply::Text(404, "no such item");
    for (auto it = tree.begin(); it != tree.end();)
      it = it->first.rfind(path + "/", 0) == 0 ? tree.erase(it) : std::next(it);
    FakeReply done = FakeReply::Text(204, "");
    return done;
  }
  if (r.method == "MOVE") {
    const std::string destination = r.Header("Destination");
    if (mode.pathOnlyDestination && destination.find("://") != std::string::npos)
      return FakeReply::Text(400, "path form only");
    const size_t at = destination.find(kBase, destination.find("://") == std::string::npos
                                                  ? 0
                                                  : destination.find('/', destination.find("://") + 3));
    if (at == std::string::npos || !tree.count(path)) return FakeReply::Text(409, "bad move");
    const std::string to = TreePath(destination.substr(at));
    const bool replaced = tree.count(to) > 0;
    // "Overwrite" is T when absent.
    if (replaced && r.Header("Overwrite") == "F") return FakeReply::Text(412, "exists");
    const Entry moved = tree[path];
    tree.erase(path);
    tree[to] = moved;
    return FakeReply::Text(replaced ? 204 : 201, "");
  }
  if (r.method == "GET") {
    auto entry = tree.find(path);
    if (entry == tree.end() || entry->second.folder) return FakeReply::Text(404, "no such file");
    const std::string &bytes = entry->second.bytes;
    const std::string range = r.Header("Range");
    unsigned long long from = 0, to = 0;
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
