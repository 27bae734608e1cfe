// The PROPFIND answer parser, the href decoder, the request URLs and the
// extra texts: pure pieces, each with one table of small cases.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "plugins/webdav/dav_fields.h"
#include "plugins/webdav/dav_url.h"
#include "plugins/webdav/error_text.h"
#include "plugins/webdav/href_decode.h"
#include "plugins/webdav/multistatus.h"
#include "tests/kit/memory_logger.h"

namespace {

// One expected record. FixtureTable compares it member by member with what ParseMultistatus filled
// in. In the rows, attr 2 marks a collection and 1 anything else. An empty modtime or crtime means
// no date was taken from the body.
struct Want {
  std::string id, filename;
  uint32_t attr;
  int64_t size;
  std::string modtime, crtime;
};

// One table row: the body to parse, the result code expected, the records in document order, and
// how many "href skipped" lines the row's log must hold. skipped defaults to 0, so rows that skip
// nothing leave it out.
struct Fixture {
  const char *name;
  std::string xml;
  MultistatusResult result;
  std::vector<Want> records;
  size_t skipped = 0;  // "href skipped" log lines
};

// kGmt and kIso are the same instant in two forms. getlastmodified arrives in the HTTP date form,
// while records hold the ISO form with milliseconds, so a row that sends kGmt expects kIso back.
const char kGmt[] = "Thu, 01 Jan 2015 10:00:00 GMT";
const char kIso[] = "2015-01-01T10:00:00.000Z";

// Wraps props in one response with a single 200 propstat. tail goes after that propstat but still
// inside the response, which is how rows add a second propstat (a 404 or a 403 one).
std::string Response(const std::string &href, const std::string &props,
                     const std::string &tail = "") {
  return "<D:response><D:href>" + href + "</D:href><D:propstat><D:prop>" + props +
         "</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat>" + tail + "</D:response>";
}

// Wraps a body in a multistatus root that binds the D prefix to "DAV:", so the prefixed tags built
// by Response resolve to the DAV namespace.
std::string Multi(const std::string &body) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><D:multistatus xmlns:D=\"DAV:\">" + body +
         "</D:multistatus>";
}

// What Apache 2.4 answers to our PROPFIND of a folder holding "a b.txt" and
// "sub" (mod_dav_fs: lp1 live properties, unknown ones in a 404 propstat).
const char kApacheListing[] = R"(<?xml version="1.0" encoding="utf-8"?>
<D:multistatus xmlns:D="DAV:" xmlns:ns0="DAV:">
<D:response xmlns:lp1="DAV:" xmlns:lp2="http://apache.org/dav/props/">
<D:href>/dav/files/</D:href>
<D:propstat>
<D:prop>
<lp1:resourcetype><D:collection/></lp1:resourcetype>
<lp1:creationdate>2026-12-12T17:18:35Z</lp1:creationdate>
<lp1:getlastmodified>Sat, 12 Dec 2026 17:18:35 GMT</lp1:getlastmodified>
</D:prop>
<D:status>HTTP/1.1 200 OK</D:status>
</D:propstat>
<D:propstat>
<D:prop>
<D:getcontentlength/>
<ns0:lastaccessed/>
</D:prop>
<D:status>HTTP/1.1 404 Not Found</D:status>
</D:propstat>
</D:response>
<D:response xmlns:lp1="DAV:" xmlns:lp2="http://apache.org/dav/props/">
<D:href>/dav/files/a%20b.txt</D:href>
<D:propstat>
<D:prop>
<lp1:resourcetype/>
<lp1:getcontentlength>1048576</lp1:getcontentlength>
<lp1:creationdate>2015-01-01T09:00:00Z</lp1:creationdate>
<lp1:getlastmodified>Thu, 01 Jan 2015 10:00:00 GMT</lp1:getlastmodified>
</D:prop>
<D:status>HTTP/1.1 200 OK</D:status>
</D:propstat>
<D:propstat>
<D:prop>
<ns0:lastaccessed/>
</D:prop>
<D:status>HTTP/1.1 404 Not Found</D:status>
</D:propstat>
</D:response>
<D:response xmlns:lp1="DAV:" xmlns:lp2="http://apache.org/dav/props/">
<D:href>/dav/files/sub/</D:href>
<D:propstat>
<D:prop>
<lp1:resourcetype><D:collection/></lp1:resourcetype>
<lp1:getlastmodified>Thu, 01 Jan 2015 10:00:00 GMT</lp1:getlastmodified>
</D:prop>
<D:status>HTTP/1.1 200 OK</D:status>
</D:propstat>
</D:response>
</D:multistatus>
)";

// `file` describes a 7-byte item with only a modification date. The rows using it expect kIso in
// crtime as well as modtime, so a missing creationdate falls back to the modification date. The
// Apache "/sub" record shows the same fallback.
std::vector<Fixture> Fixtures() {
  const std::string file = "<D:getcontentlength>7</D:getcontentlength><D:getlastmodified>" +
                           std::string(kGmt) + "</D:getlastmodified>";
  // A 10240-byte name checks that an href that long is neither truncated nor refused. The whole
  // name must come back both in the id and in the filename.
  const std::string longName(10240, 'n');
  // Every row is parsed against the base path "/dav/files". Ids are therefore the path after that
  // base, with percent escapes decoded and the trailing slash dropped; the base itself yields id
  // "" and filename "". In the skip row, 10 of the 11 responses are rejected and only "/ok" is
  // kept. In the entity row, the undeclared-looking "&e;" is not turned into a path, so it counts
  // as one skipped href and yields no record.
  return {
      {"apache listing", kApacheListing, MultistatusResult::kOk,
       {{"", "", 2, 0, "2026-12-12T17:18:35.000Z", "2026-12-12T17:18:35.000Z"},
        {"/a b.txt", "a b.txt", 1, 1048576, kIso, "2015-01-01T09:00:00.000Z"},
        {"/sub", "sub", 2, 0, kIso, kIso}}},
      {"unprefixed namespace",
       "<multistatus xmlns=\"DAV:\"><response><href>/dav/files/x</href><propstat><prop>"
       "<getcontentlength>3</getcontentlength><resourcetype/></prop>"
       "<status>HTTP/1.1 200 OK</status></propstat></response></multistatus>",
       MultistatusResult::kOk, {{"/x", "x", 1, 3, "", ""}}},
      {"collection after white space and a comment",
       Multi(Response("/dav/files/f/", "<D:resourcetype>\n   <!-- c -->\n  <D:collection/>\n"
                                       "</D:resourcetype>")),
       MultistatusResult::kOk, {{"/f", "f", 2, 0, "", ""}}},
      {"collection beside another resource type",
       Multi(Response("/dav/files/f/", "<D:resourcetype><x:special xmlns:x=\"urn:x\"/>"
                                       "<d:collection xmlns:d=\"DAV:\"/></D:resourcetype>")),
       MultistatusResult::kOk, {{"/f", "f", 2, 0, "", ""}}},
      {"a response with its own 404 status gives no record",
       Multi("<D:response><D:href>/dav/files/gone</D:href>"
             "<D:status>HTTP/1.1 404 Not Found</D:status></D:response>" +
             Response("/dav/files/kept", file)),
       MultistatusResult::kOk, {{"/kept", "kept", 1, 7, kIso, kIso}}},
      {"empty props of a 404 propstat change nothing",
       Multi(Response("/dav/files/s", file,
                      "<D:propstat><D:prop><D:getcontentlength/><D:getlastmodified/>"
                      "<D:resourcetype><D:collection/></D:resourcetype></D:prop>"
                      "<D:status>HTTP/1.1 404 Not Found</D:status></D:propstat>")),
       MultistatusResult::kOk, {{"/s", "s", 1, 7, kIso, kIso}}},
      {"a folder's content length is no size (lighttpd gives 4096)",
       Multi(Response("/dav/files/d/", "<D:getcontentlength>4096</D:getcontentlength>"
                                       "<D:resourcetype><D:collection/></D:resourcetype>")),
       MultistatusResult::kOk, {{"/d", "d", 2, 0, "", ""}}},
      {"(null) dates are no dates",
       Multi(Response("/dav/files/n", "<D:getlastmodified>(NULL)</D:getlastmodified>"
                                      "<D:creationdate>(null)</D:creationdate>")),
       MultistatusResult::kOk, {{"/n", "n", 1, 0, "", ""}}},
      {"full-URL hrefs count from their path",
       Multi(Response("https://host:8443/dav/files/sub/", "") +
             Response("http://host/dav/files/sub/b%C3%A9.txt", "")),
       MultistatusResult::kOk, {{"/sub", "sub", 1, 0, "", ""}, {"/sub/bé.txt", "bé.txt", 1, 0, "", ""}}},
      {"hrefs outside the base path or malformed are skipped",
       Multi(Response("/other/x", "") + Response("/dav/filesX/y", "") +
             Response("/dav/files/a%2", "") + Response("/dav/files/%zz", "") +
             Response("/dav/files/%2e%2e/etc", "") + Response("/dav/files/..", "") +
             Response("/dav/files/a%2Fb", "") + Response("/dav/files/a%00b", "") +
             Response("/dav/files/x//", "") + Response("/dav/files/a//b", "") +
             Response("/dav/files/ok", "")),
       MultistatusResult::kOk, {{"/ok", "ok", 1, 0, "", ""}}, 10},
      {"a 10 KiB href", Multi(Response("/dav/files/" + longName, "")), MultistatusResult::kOk,
       {{"/" + longName, longName, 1, 0, "", ""}}},
      {"a response without href is skipped",
       Multi("<D:response><D:propstat/></D:response>" + Response("/dav/files/z", "")),
       MultistatusResult::kOk, {{"/z", "z", 1, 0, "", ""}}},
      {"entities are not expanded",
       "<?xml version=\"1.0\"?><!DOCTYPE m [<!ENTITY e \"/dav/files/evil\">]>"
       "<D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>&e;</D:href></D:response>"
       "</D:multistatus>",
       MultistatusResult::kOk, {}, 1},
      {"an error root", "<?xml version=\"1.0\"?><D:error xmlns:D=\"DAV:\"><D:lock-token-submitted/>"
                        "</D:error>",
       MultistatusResult::kNotMultistatus, {}},
      {"not XML", "<html><body>Welcome</body>", MultistatusResult::kNotXml, {}},
      {"an empty body", "", MultistatusResult::kNotXml, {}},
  };
}

// Each row gets its own MemoryLogger, so the skipped count reads only that row's "href skipped"
// lines.
TEST(MultistatusParsing, FixtureTable) {
  for (const Fixture &f : Fixtures()) {
    SCOPED_TRACE(f.name);
    MemoryLogger log;
    std::vector<_FS_FILE_V2> records;
    EXPECT_EQ(f.result, ParseMultistatus(f.xml.data(), f.xml.size(), "/dav/files", &log, &records));
    // Comparing counts first ensures that the index loop below never reads past either vector.
    ASSERT_EQ(f.records.size(), records.size());
    for (size_t i = 0; i < records.size(); ++i) {
      EXPECT_EQ(f.records[i].id, records[i].id);
      EXPECT_EQ(f.records[i].filename, records[i].filename);
      EXPECT_EQ(f.records[i].attr, records[i].attr);
      EXPECT_EQ(f.records[i].size, records[i].size);
      EXPECT_EQ(f.records[i].modtime, records[i].modtime);
      EXPECT_EQ(f.records[i].crtime, records[i].crtime);
      // Every record, dated or not, must carry modtime in lasttime. In undated rows both fields
      // are empty.
      EXPECT_EQ(records[i].modtime, records[i].lasttime) << "lasttime falls back to modtime";
    }
    EXPECT_EQ(f.skipped, log.Count("href skipped")) << log.Text();
  }
}

// Items whose properties the server did not give are told apart from those
// that lack some: a 404 propstat beside a 200 one is an item with fewer
// properties; a refused propstat alone, or a refused response, is unread.
TEST(MultistatusParsing, ItemsWhosePropertiesWereRefused) {
  // A 403 for the properties that tell folder from file and give the date. A response carrying
  // only this propstat has nothing read about the item.
  const std::string refusedPropstat =
      "<D:propstat><D:prop><D:resourcetype/><D:getlastmodified/></D:prop>"
      "<D:status>HTTP/1.1 403 Forbidden</D:status></D:propstat>";
  // A 404 for a property the server lacks. Beside a 200 propstat it only means fewer properties,
  // not an unread item.
  const std::string missingPropstat =
      "<D:propstat><D:prop><D:lastaccessed/></D:prop>"
      "<D:status>HTTP/1.1 404 Not Found</D:status></D:propstat>";
  // records is the expected number of parsed records. The test also expects extras.etags to hold
  // exactly that many entries. unread lists each refused item as its id and the status text that
  // follows the HTTP version.
  struct Case {
    const char *name;
    std::string xml;
    size_t records;
    std::vector<std::string> unread;  // "id status"
  } cases[] = {
      {"Apache's folder with a 404 propstat", kApacheListing, 3, {}},
      {"a 200 and a 404 propstat",
       Multi(Response("/dav/files/a/", "<D:resourcetype><D:collection/></D:resourcetype>",
                      missingPropstat)),
       1, {}},
      {"a propstat without status",
       Multi("<D:response><D:href>/dav/files/a</D:href><D:propstat><D:prop><D:resourcetype/>"
             "</D:prop></D:propstat></D:response>"),
       1, {}},
      {"only a refused propstat",
       Multi("<D:response><D:href>/dav/files/l/</D:href>" + refusedPropstat + missingPropstat +
             "</D:response>"),
       1, {"/l 403 Forbidden"}},
      {"a refused response",
       Multi("<D:response><D:href>/dav/files/l/</D:href>"
             "<D:status>HTTP/1.1 403 Forbidden</D:status></D:response>" +
             Response("/dav/files/m", "<D:resourcetype/>")),
       1, {"/l 403 Forbidden"}},
  };
  // These rows show two outcomes. "only a refused propstat" still yields a record for /l and also
  // reports it as unread. "a refused response" yields no record for /l (the one record is /m), yet
  // still reports /l as unread.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    MemoryLogger log;
    std::vector<_FS_FILE_V2> records;
    MultistatusExtras extras;
    // This is the overload with a MultistatusExtras out-parameter; every case must still parse as
    // kOk.
    ASSERT_EQ(MultistatusResult::kOk,
              ParseMultistatus(c.xml.data(), c.xml.size(), "/dav/files", &log, &records, &extras));
    EXPECT_EQ(c.records, records.size());
    EXPECT_EQ(c.records, extras.etags.size());
    std::vector<std::string> unread;
    // The unread id has no trailing slash, as in "/l 403 Forbidden", matching the form of record
    // ids.
    for (const auto &item : extras.unread) unread.push_back(item.id + " " + item.status);
    EXPECT_EQ(c.unread, unread);
  }
}

// DecodeHref must succeed for each case; on failure `why` carries its reason. The cases show the
// following. The base is matched after the href's own escapes are decoded ("/my%20files" against
// "/my files"). Surrounding white space is trimmed. An empty base keeps the whole path. A full URL
// with no path is the root.
TEST(HrefDecoding, BasePathsAndTrailingSlashes) {
  struct Case {
    const char *href, *base, *id, *name;
  } cases[] = {
      {"/dav/files/", "/dav/files", "", ""},
      {"/dav/files", "/dav/files", "", ""},
      {"/dav/files/a%20b.txt", "/dav/files", "/a b.txt", "a b.txt"},
      {"/x/y/", "", "/x/y", "y"},
      {"/my%20files/z", "/my files", "/z", "z"},
      {"  /dav/files/t\n", "/dav/files", "/t", "t"},
      {"https://h", "", "", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.href);
    _FS_FILE_V2 record;
    std::string why;
    ASSERT_TRUE(DecodeHref(c.href, c.base, &record, &why)) << why;
    EXPECT_EQ(c.id, record.id);
    EXPECT_EQ(c.name, record.filename);
  }
}

// ParseServerUrl drops the trailing slash from baseUrl and keeps any port. It percent-encodes
// spaces and sets https from the scheme. PercentEncodePath keeps letters, digits, "-", "_", "."
// and "/", and writes "~", "%" and each non-ASCII byte as upper-case hex escapes. BuildRequestUrl
// joins with a single slash whether or not the path starts with one, and an empty path gives the
// base alone. UrlPathPart strips the scheme, host and port.
TEST(RequestUrls, BaseUrlPathsAndNames) {
  DavLocation a = ParseServerUrl("https://host/dav/files/");
  EXPECT_EQ("https://host/dav/files", a.baseUrl);
  EXPECT_EQ("/dav/files", a.basePath);
  EXPECT_TRUE(a.https);
  DavLocation b = ParseServerUrl("http://host:8080");
  EXPECT_EQ("http://host:8080", b.baseUrl);
  EXPECT_EQ("", b.basePath);
  EXPECT_FALSE(b.https);
  EXPECT_EQ("http://h/my%20files", ParseServerUrl("http://h/my files").baseUrl);
  EXPECT_EQ("a-b_c.d/%7E%25%C3%A9", PercentEncodePath("a-b_c.d/~%\xC3\xA9"));
  EXPECT_EQ("http://h/d/a%20b.txt", BuildRequestUrl("http://h/d", "/a b.txt"));
  EXPECT_EQ("http://h/d/a%20b.txt", BuildRequestUrl("http://h/d", "a b.txt"));
  EXPECT_EQ("http://h/d", BuildRequestUrl("http://h/d", ""));
  EXPECT_EQ("/d/x", UrlPathPart("http://h:1/d/x"));
}

// FillErrorText picks the text in this order. With headers present, it uses the last status line,
// so a "100 Continue" before "204 No Content" is skipped. With a curl error, it uses the error
// text. Otherwise it uses the bare status number. Each text is released with free, so it must be
// malloc-allocated.
TEST(ErrorText, StatusLineErrorTextOrNumber) {
  char *extra = nullptr;
  CURLResponse ok;
  const std::string head = "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 204 No Content\r\nX: y\r\n\r\n";
  // The strdup copy is paired with free as its deleter, matching how strdup allocates.
  ok.header.reset(strdup(head.c_str()), free);
  ok.headerLength = head.size();
  ok.status = 204;
  FillErrorText(ok, &extra);
  ASSERT_NE(nullptr, extra);
  EXPECT_STREQ("204 No Content", extra);
  free(extra);
  CURLResponse failed;
  failed.code = CURLE_COULDNT_CONNECT;
  failed.error = "Failed to connect; Connection refused";
  FillErrorText(failed, &extra);
  // The whole text: the cause after the ";" is what the user needs to read.
  EXPECT_STREQ("Failed to connect; Connection refused", extra);
  free(extra);
  CURLResponse bare;
  bare.status = 207;
  FillErrorText(bare, &extra);
  EXPECT_STREQ("207", extra);
  free(extra);
  // The last call passes no out-pointer, so FillErrorText must accept null there.
  FillErrorText(bare, nullptr);
}

// Both strings must match exactly, including the closing newline. Within each object the keys come
// out in alphabetical order, so renaming a key or label, or reordering the fields, shows up here
// as a mismatch.
TEST(FieldLists, CredentialFormAndOptionsAsTheHostShowsThem) {
  EXPECT_EQ(
      "[{\"data\":[{\"url\":{\"default\":\"http://host\",\"label\":\"URL\",\"optional\":false,\"read_only\":false,\"value\":\"string\"}},{\"port\":{\"label\":\"Port\",\"optional\":true,\"read_only\":false,\"value\":\"string\"}},{\"ssl\":{\"label\":\"SSL\",\"optional\":false,\"read_only\":false,\"value\":\"boolean\"}},{\"user\":{\"label\":\"User\",\"optional\":true,\"read_only\":false,\"value\":\"string\"}},{\"password\":{\"label\":\"Password\",\"optional\":true,\"read_only\":false,\"value\":\"password\"}}],\"default_visible\":\"expanded\",\"name\":\"Connect Information\",\"optional\":\"false\"}]\n",
      DavAuthFields().ToString());
  EXPECT_EQ(
      "[{\"data\":[{\"use_server_time\":{\"label\":\"Use server time for files/folders\",\"optional\":false,\"read_only\":false,\"value\":\"boolean\"}},{\"sharepoint\":{\"label\":\"MS SharePoint Server\",\"optional\":false,\"read_only\":false,\"value\":\"boolean\"}},{\"try_utf-8\":{\"label\":\"Attempt converting non-UTF-8 files to UTF-8\",\"optional\":false,\"read_only\":false,\"value\":\"boolean\"}}],\"default_visible\":\"expanded\",\"name\":\"Options\",\"optional\":\"false\"},{\"data\":[{\"proxy_type\":{\"label\":\"Type\",\"optional\":false,\"read_only\":false,\"value\":\"string:None/SOCKS4/SOCKS5/HTTP with TUNNEL/HTTP without TUNNEL\"}},{\"proxy_host\":{\"label\":\"Host\",\"optional\":false,\"read_only\":false,\"value\":\"string\"}},{\"proxy_port\":{\"label\":\"Port\",\"optional\":false,\"read_only\":false,\"value\":\"string\"}},{\"proxy_user\":{\"label\":\"User\",\"optional\":false,\"read_only\":false,\"value\":\"string\"}},{\"proxy_password\":{\"label\":\"Password\",\"optional\":false,\"read_only\":false,\"value\":\"password\"}}],\"default_visible\":\"collapsed\",\"name\":\"Proxy\",\"optional\":\"true\"}]\n",
      DavOptionFields().ToString());
}

}  // namespace
