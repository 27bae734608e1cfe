/*
 * Fakes a Swift object store for tests by answering every request under the account path of a
 * FakeHttpServer from an in-memory, name-ordered map of objects. Answer checks the token and
 * splits the path into a container call (listing via List) or an object call (ObjectCall). Tests
 * arm per-operation scripted replies and faults, which both handlers take before touching the
 * objects. One mutex guards the objects, the page size, the write clock and both armed tables,
 * because tests call in from their own thread while answers run on the server's.
 */
#include "tests/kit/fakeswift/fake_swift.h"

#include <json/json.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>

namespace {

const char kAccount[] = "/v1/AUTH_test";
const char kContainer[] = "default";
const char kDirectoryType[] = "application/directory";

// Percent-decodes as the store does: only a "%" followed by two hex digits is replaced, and any
// other "%" is copied as it stands.
std::string Decode(const std::string &text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      // For example, "a%20b" decodes to "a b", and the index then skips the two hex digits.
      out += static_cast<char>(strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// A UTC time in a strftime format.
std::string FormatTime(int64_t seconds, const char *format) {
  const time_t t = static_cast<time_t>(seconds);
  struct tm fields;
  gmtime_r(&t, &fields);
  char text[64];
  // Both formats used here fit well inside 64 bytes.
  strftime(text, sizeof text, format, &fields);
  return text;
}

std::string HttpDate(int64_t seconds) { return FormatTime(seconds, "%a, %d %b %Y %H:%M:%S GMT"); }
// The microseconds are always zero because the clock counts whole seconds.
std::string IsoDate(int64_t seconds) { return FormatTime(seconds, "%Y-%m-%dT%H:%M:%S.000000"); }

std::string Compact(const Json::Value &value) {
  Json::StreamWriterBuilder writer;
  // An empty indentation makes the writer emit the JSON on one line with no newlines.
  writer["indentation"] = "";
  return Json::writeString(writer, value);
}

FakeReply Error(int status, const std::string &text) { return FakeReply::Text(status, text); }

// The drop flag asks FakeHttpServer to close the connection instead of sending a reply.
FakeReply DroppedReply() {
  FakeReply reply;
  reply.drop = true;
  return reply;
}

}  // namespace

FakeSwift::FakeSwift(const std::string &token) : token_(token), http_(std::make_unique<FakeHttpServer>()) {
  // One prefix route for any method sends every request under the account here, so the token check
  // in Answer covers all of them.
  http_->RoutePrefix("*", kAccount, [this](const FakeRequest &request) { return Answer(request); });
}

FakeSwift::~FakeSwift() { http_->Stop(); }

std::string FakeSwift::StorageUrl() const { return http_->Url(kAccount); }

void FakeSwift::SetPageSize(size_t size) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A size of 0 is raised to 1, so each listing page holds at least one name.
  pageSize_ = std::max<size_t>(size, 1);
}

void FakeSwift::Fail(Op op, Fault fault, int times) {
  // This fault is enforced by the HTTP server on the request body, for PUTs to any object path,
  // and bypasses faults_. The op argument is then ignored, and times 0 is passed through
  // unchanged.
  if (fault == Fault::DropMidPut) {
    http_->DropRequestBody("PUT", std::string(kAccount) + "/", 1000, times);
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (times <= 0)
    faults_.erase(op);
  else
    faults_[op] = {fault, times};
}

bool FakeSwift::TakeFault(Op op, Fault *fault) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto armed = faults_.find(op);
  if (armed == faults_.end()) return false;
  *fault = armed->second.first;
  // Each take counts down, so Fail(Op::Get, Fault::WholeFile, 2) affects exactly the next two
  // GETs. A later Fail for the same op replaces the remaining count.
  if (--armed->second.second <= 0) faults_.erase(armed);
  return true;
}

void FakeSwift::Reply(Op op, const FakeReply &reply, int times) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (times <= 0)
    replies_.erase(op);
  else
    replies_[op] = {reply, times};
}

bool FakeSwift::TakeReply(Op op, FakeReply *reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto armed = replies_.find(op);
  if (armed == replies_.end()) return false;
  *reply = armed->second.first;
  if (--armed->second.second <= 0) replies_.erase(armed);
  return true;
}

void FakeSwift::PutObject(const std::string &name, const std::string &bytes, const std::string &type) {
  std::lock_guard<std::mutex> lock(mutex_);
  objects_[name] = Object{bytes, type, ++clock_};
}

void FakeSwift::PutFolder(const std::string &name) { PutObject(name, "", kDirectoryType); }

bool FakeSwift::HasObject(const std::string &name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return objects_.count(name) > 0;
}

FakeSwift::Object FakeSwift::GetObject(const std::string &name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = objects_.find(name);
  return found == objects_.end() ? Object() : found->second;
}

std::vector<std::string> FakeSwift::Names() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> names;
  for (const auto &entry : objects_) names.push_back(entry.first);
  return names;
}

std::vector<FakeRequest> FakeSwift::Requests(const std::string &method, const std::string &rest) const {
  return http_->Requests(method, std::string(kAccount) + rest);
}

FakeReply FakeSwift::Answer(const FakeRequest &request) {
  // The token is checked before any scripted reply or fault, so requests with a wrong token
  // consume neither.
  if (request.Header("X-Auth-Token") != token_) return Error(401, "<html><h1>Unauthorized</h1></html>");
  const std::string rest = request.path.substr(std::string(kAccount).size());
  const std::string container = std::string("/") + kContainer;
  // Calls on the container itself: HEAD always reports a count of "0", and PUT accepts without
  // changing anything.
  if (rest == container) {
    if (request.method == "GET") return List(request);
    if (request.method == "HEAD") return FakeReply::Text(204, "").Header("X-Container-Object-Count", "0");
    if (request.method == "PUT") return FakeReply::Text(202, "");
    return Error(405, "Method Not Allowed");
  }
  // Anything outside "/default/", and "/default/" with an empty name, is 404. The rest of the path
  // becomes the decoded object name.
  if (rest.compare(0, container.size() + 1, container + "/") != 0 || rest.size() == container.size() + 1)
    return Error(404, "Not Found");
  return ObjectCall(request, Decode(rest.substr(container.size() + 1)));
}

FakeReply FakeSwift::List(const FakeRequest &request) {
  FakeReply scripted;
  // A scripted reply wins and leaves any armed fault for a later call. Faults that List does not
  // handle are consumed here and then produce an ordinary page.
  if (TakeReply(Op::List, &scripted)) return scripted;
  Fault fault;
  const bool faulty = TakeFault(Op::List, &fault);
  const bool firstPage = faulty && fault == Fault::FirstPage;
  if (faulty && fault == Fault::Dropped) return DroppedReply();
  // FirstPage and CutList still build a real page below, while every other fault ends the call
  // here. ServerError and any unlisted fault give 503.
  if (faulty && !firstPage && fault != Fault::CutList) {
    if (fault == Fault::NotJson) return FakeReply::Text(200, "<html>not json</html>", "text/html");
    if (fault == Fault::NotArray) return FakeReply::Json(200, "{\"error\":\"busy\"}");
    if (fault == Fault::Unauthorized) return Error(401, "Unauthorized");
    return Error(503, "Service Unavailable");
  }
  const auto query = request.QueryParams();
  // FirstPage drops the marker, so the client receives the first page again.
  const std::string marker = query.count("marker") && !firstPage ? query.at("marker") : "";
  const bool byPath = query.count("path") > 0;
  const std::string path = byPath ? query.at("path") : "";
  const std::string prefix = query.count("prefix") ? query.at("prefix") : "";
  Json::Value page(Json::arrayValue);
  std::lock_guard<std::mutex> lock(mutex_);
  // upper_bound returns names strictly after the marker. The page counts only names that pass the
  // filters, so skipped names do not use up page slots.
  for (auto it = objects_.upper_bound(marker); it != objects_.end() && page.size() < pageSize_; ++it) {
    const std::string &name = it->first;
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    if (byPath) {
      // Only the names straight under the path, as the store answers.
      if (name.compare(0, path.size(), path) != 0 || name == path) continue;
      // With path "photos/", the name "photos/a.jpg" is listed, while "photos/x/b.jpg" is not
      // because a '/' follows the path.
      if (name.find('/', path.size()) != std::string::npos) continue;
    }
    Json::Value item(Json::objectValue);
    item["name"] = name;
    // "bytes" is the stored length, and "hash" is a fixed "0" rather than a digest.
    item["bytes"] = Json::Int64(it->second.bytes.size());
    item["content_type"] = it->second.contentType;
    item["last_modified"] = IsoDate(it->second.modified);
    item["hash"] = "0";
    page.append(item);
  }
  FakeReply reply = FakeReply::Json(200, Compact(page));
  if (faulty && fault == Fault::CutList) {
    // The client cannot tell this end from the page's own.
    reply.closeDelimited = true;
    reply.cutAfter = static_cast<int64_t>(reply.body.size() / 2);
  }
  return reply;
}

FakeReply FakeSwift::ObjectCall(const FakeRequest &request, const std::string &name) {
  Fault fault;
  const bool copy = request.method == "PUT" && request.HasHeader("X-Copy-From");
  // Methods other than HEAD, GET and PUT count as Delete for scripting and faults, even though
  // only DELETE itself deletes.
  const Op op = request.method == "HEAD"  ? Op::Head
                : request.method == "GET" ? Op::Get
                : copy                    ? Op::Copy
                : request.method == "PUT" ? Op::Put
                                          : Op::Delete;
  FakeReply scripted;
  if (TakeReply(op, &scripted)) return scripted;
  const bool faulty = TakeFault(op, &fault);
  if (faulty && fault == Fault::Dropped) return DroppedReply();
  if (faulty && fault == Fault::ServerError) return Error(503, "<html><h1>Service Unavailable</h1></html>");
  // Only these three faults apply to every operation. The range-related faults act only in the GET
  // path below, so on other operations they are consumed without effect.
  if (faulty && fault == Fault::Unauthorized) return Error(401, "<html><h1>Unauthorized</h1></html>");

  std::lock_guard<std::mutex> lock(mutex_);
  if (request.method == "PUT") {
    Object object;
    if (copy) {
      std::string from = Decode(request.Header("X-Copy-From"));
      if (!from.empty() && from[0] == '/') from.erase(0, 1);
      const std::string prefix = std::string(kContainer) + "/";
      // The source must be "default/<name>", with or without a leading slash. A source that is
      // missing gets 404, and the copy keeps the source's bytes and content type but gets a new
      // time.
      if (from.compare(0, prefix.size(), prefix) != 0) return Error(412, "Bad X-Copy-From");
      auto source = objects_.find(from.substr(prefix.size()));
      if (source == objects_.end()) return Error(404, "Not Found");
      object = source->second;
    } else {
      object.bytes = request.body;
      object.contentType = request.HasHeader("Content-Type") ? request.Header("Content-Type")
                                                             : "application/octet-stream";
    }
    // Every write, including a copy or an overwrite, advances the shared clock by one second, so
    // later writes always carry later Last-Modified values.
    object.modified = ++clock_;
    objects_[name] = object;
    return FakeReply::Text(201, "").Header("Last-Modified", HttpDate(object.modified)).Header("Etag", "0");
  }
  auto found = objects_.find(name);
  if (found == objects_.end()) return Error(404, "<html><h1>Not Found</h1></html>");
  const Object &object = found->second;
  if (request.method == "DELETE") {
    objects_.erase(found);
    return FakeReply::Text(204, "");
  }
  if (request.method == "HEAD") {
    FakeReply reply = FakeReply::Text(200, "", object.contentType);
    // Clearing the headers leaves only the three below, so Content-Length reports the object's
    // size and not the empty body's.
    reply.headers.clear();
    return reply.Header("Content-Type", object.contentType)
        .Header("Content-Length", std::to_string(object.bytes.size()))
        .Header("Last-Modified", HttpDate(object.modified));
  }
  if (request.method != "GET") return Error(405, "Method Not Allowed");

  const std::string total = std::to_string(object.bytes.size());
  uint64_t first = 0, last = object.bytes.empty() ? 0 : object.bytes.size() - 1;
  const std::string range = request.Header("Range");
  bool ranged = false;
  if (range.compare(0, 6, "bytes=") == 0) {
    const size_t dash = range.find('-');
    // For a 10-byte object, "bytes=2-4" gives first 2 and last min(9, 4) = 4, which yields a 206
    // with 3 bytes. "bytes=5-" has nothing after the dash, so last stays at 9.
    first = strtoull(range.substr(6, dash - 6).c_str(), nullptr, 10);
    if (dash + 1 < range.size()) last = std::min<uint64_t>(last, strtoull(range.c_str() + dash + 1, nullptr, 10));
    // For example, "bytes=12-" on 10 bytes is 416, because the range is checked before WholeFile
    // can discard it.
    if (first >= object.bytes.size() || last < first)
      return Error(416, "Requested Range Not Satisfiable").Header("Content-Range", "bytes */" + total);
    ranged = true;
  }
  // WholeFile discards a valid range, so the reply is a 200 with the whole object and no
  // Content-Range.
  if (faulty && fault == Fault::WholeFile) ranged = false;
  if (!ranged) {
    first = 0;
    last = object.bytes.empty() ? 0 : object.bytes.size() - 1;
  }
  std::string body = object.bytes.empty() ? "" : object.bytes.substr(first, last - first + 1);
  // A 2500-byte body is trimmed to 1500, and a body of 1000 bytes or less becomes empty, while the
  // status and Content-Range still describe the full range.
  if (faulty && fault == Fault::ShortBody) body.resize(body.size() > 1000 ? body.size() - 1000 : 0);
  FakeReply reply = FakeReply::Text(ranged ? 206 : 200, body, object.contentType);
  reply.Header("Last-Modified", HttpDate(object.modified));
  if (ranged)
    reply.Header("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + total);
  // cutAfter is set to half of the (possibly already shortened) body.
  if (faulty && fault == Fault::DropMidGet) reply.cutAfter = static_cast<int64_t>(body.size() / 2);
  return reply;
}
