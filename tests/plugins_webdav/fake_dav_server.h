#pragma once
// An in-process WebDAV server on FakeHttpServer for what Apache will not do
// on demand. It keeps a small tree under "/dav" (PROPFIND Depth 0 and 1, GET
// with "Range", PUT, MKCOL, DELETE, MOVE with "Overwrite" and an "If" header
// of entity tags) and misbehaves as its Mode says. Items carry their
// modification time by the server's own clock (the computer's, moved by
// Mode::clockOffset), which every answer's "Date" gives too, and an entity
// tag that changes with every write. A MOVE over a folder removes it and
// everything in it, as Apache's does. Every request is recorded by the
// underlying FakeHttpServer.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tests/kit/fakehttp/fake_http_server.h"

class FakeDavServer {
 public:
  // Which requests a refusal starts at, and which it keeps refusing.
  struct Refusal {
    enum About { kTemporary, kName, kAnything };
    enum Scope { kThisRequest, kSameItem, kSameFolder, kSameMethod, kEverything };
    // The `nth` (from 1) request of `method` about `about`: a path of the
    // upload temporary form (".qf-...part"), `name` (a tree path, "/box/f"),
    // or any. A MOVE is about its source and its destination.
    std::string method;
    About about = kAnything;
    std::string name;
    int nth = 1;
    // Its answer: `status`, or the connection dropped with no answer before
    // the request is done (`drop`) or after it was (`dropAfter`).
    int status = 0;
    bool drop = false;
    bool dropAfter = false;
    std::string allow;  // an "Allow" header with the answer, when not empty
    // Later requests refused the same way: none, those about the same item,
    // about anything in the item's folder, of the same method, or all.
    Scope scope = kThisRequest;
  };
  // Another client at work: right after the server answered the first
  // request of `afterMethod` about `afterPath` ("" any), the folder `folder`
  // is made (holding "inside.txt"), in place of what was there.
  struct Appearance {
    std::string afterMethod;
    std::string afterPath;
    std::string folder;
  };

  struct Mode {
    bool refuseExpect = false;        // 417 to a request announcing "Expect: 100-continue"
    bool late417 = false;             // the same, but after taking the body
    bool pathOnlyDestination = false;  // 400 to a MOVE whose "Destination" is a full URL
    bool ignoreRange = false;         // 200 with the whole file to a ranged GET
    int failStatus = 0;               // every request answered with this status
    bool shortGet = false;            // a GET answers 206 with half the asked range
    bool cutGet = false;              // a GET's connection drops after half the body
    // A GET without "Range" answers 206 with this "Content-Range" and the
    // file's bytes it names ("bytes 100-300099/301000": bytes 100 to 300099,
    // whatever length it tells), as a server or a cache before it that
    // answers a whole-file GET with a part; "" answers 200 with the file.
    std::string partForWholeGet;
    bool dropPut = false;             // a PUT's connection drops with no answer
    std::string propfindBody;         // answered to every PROPFIND (207) when not empty
    std::string propfindType = "text/xml; charset=\"utf-8\"";
    bool basicAndNtlm = false;        // 401 offering Basic and NTLM to requests without credentials
    bool closeConnections = false;    // "Connection: close" on every answer
    bool gzipXml = false;             // PROPFIND answers gzip-compressed
    // A PUT body is written into its name as it arrives, as many servers
    // do: a cut upload (server gone, client killed) leaves what came.
    bool putInPlace = false;
    int putStatus = 0;  // a PUT's answer once its body came (what was written stays)
    // 400 to a request whose path holds a control byte, as lighttpd does
    // (which takes such a name as a MOVE destination all the same).
    bool refuseControlPaths = false;
    // A PROPFIND of one file (Depth 0) finds it just written, as another
    // client's live upload would leave it.
    bool writtenBeforeDepth0 = false;
    int64_t clockOffset = 0;  // seconds the server's clock is ahead of the computer's
    std::vector<Refusal> refusals;
    std::vector<Appearance> appearances;
    // Names compared without regard to case, as on a Windows server: "/docs"
    // is the folder "/Docs".
    bool caseInsensitive = false;
    // Every list of an "If" header tested against the MOVE's source, tag or
    // not, as lighttpd does.
    bool ifAgainstSource = false;
    // Every item's getetag in PROPFIND answers, as XML text, when not empty.
    std::string etagXml;
    // Folders the server cannot read (tree paths): a PROPFIND of one, of any
    // depth, answers 207 with the folder alone, its properties refused with
    // 403 in its propstat, or (`unreadByResponseStatus`) with the response's
    // own status 403. Listed in their parent as usual.
    std::vector<std::string> unreadableFolders;
    bool unreadByResponseStatus = false;
    // A folder's listing (Depth 1) leaves out the names beginning with ".",
    // as nginx's does; a PROPFIND of such a name itself finds it.
    bool hideDotNames = false;
  };

  // The modification time PutFile gives: 2015-01-01 10:00:00 UTC.
  static constexpr int64_t kOldTime = 1420106400;

  FakeDavServer();
  // "http://127.0.0.1:<port>/dav"
  std::string Url() const { return http.Url("/dav"); }
  FakeHttpServer &Http() { return http; }
  void SetMode(const Mode &mode);

  // The tree, by decoded path below "/dav" ("/a b.txt"); folders end nowhere
  // special: a folder is an entry marked so.
  void PutFile(const std::string &path, const std::string &bytes, int64_t modified = kOldTime);
  void PutFolder(const std::string &path);
  bool Has(const std::string &path) const;
  std::string Bytes(const std::string &path) const;
  // Every path of the tree but the root, in order.
  std::vector<std::string> Paths() const;
  // PUT body bytes that arrived so far (cut and whole bodies alike).
  int64_t BodyBytesArrived() const;
  // The server's clock: the computer's plus Mode::clockOffset.
  int64_t Now() const;
  // Whether the path is a folder of the tree.
  bool IsFolder(const std::string &path) const;

 private:
  struct Entry {
    bool folder = false;
    std::string bytes;
    int64_t modified = kOldTime;
    uint64_t version = 0;  // the entity tag
  };
  struct ActiveRefusal {
    Refusal rule;
    int seen = 0;         // requests of the trigger seen so far
    std::string item;     // what the triggering request was about, once it came
  };
  FakeReply Handle(const FakeRequest &request);
  FakeReply Serve(const FakeRequest &request, const std::string &path);
  FakeReply Move(const FakeRequest &request, const std::string &path);
  void OnBody(const FakeRequest &head, int64_t offset, const std::string &bytes);
  FakeReply Propfind(const std::string &path, const std::string &depth);
  // The refusal that answers this request, if any (counts triggers).
  const ActiveRefusal *RefusalFor(const std::string &method, const std::vector<std::string> &about);
  void Appear(const std::string &method, const std::vector<std::string> &about);
  // The tree path a request path names: the stored spelling under caseInsensitive.
  std::string Resolve(const std::string &path) const;
  bool IfHolds(const std::string &header, const std::string &source, const std::string &dest) const;
  void Store(const std::string &path, Entry entry);
  void EraseWithin(const std::string &path);

  FakeHttpServer http;
  mutable std::mutex mutex;
  Mode mode;
  std::vector<ActiveRefusal> active;
  std::vector<bool> appeared;
  std::map<std::string, Entry> tree;  // "" is the root folder
  int64_t arrived = 0;
  uint64_t writes = 0;
};
