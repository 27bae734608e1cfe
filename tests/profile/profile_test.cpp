// Reading sync profile documents, and the in-memory profile record.
#include <gtest/gtest.h>

#include "core/sync/sync_object.h"
#include "core/sync/sync_profile.h"

namespace {

JsonObject Doc(const char *text) { return JsonObject(text); }

}  // namespace

TEST(SyncProfile, WorkerCountRule) {
  struct Case {
    const char *doc;
    int workers;
  };
  // A "burst" of true forces one worker, while a missing or non-boolean burst lets "thread" count,
  // e.g. "yes" with 2 gives 2. A thread count that is missing, not a whole number, or below 1
  // gives 1. Any count above kMaxWorkerCount, even one past 64 bits, is capped to it.
  for (const Case &c : {
           Case{"{}", 1},
           Case{R"({"strategy": {"burst": true, "thread": 8}})", 1},
           Case{R"({"strategy": {"burst": false, "thread": 4}})", 4},
           Case{R"({"strategy": {"thread": 3}})", 3},
           Case{R"({"strategy": {"burst": false}})", 1},
           Case{R"({"strategy": {"burst": false, "thread": 0}})", 1},
           Case{R"({"strategy": {"burst": false, "thread": -5}})", 1},
           Case{R"({"strategy": {"burst": false, "thread": 100000}})", kMaxWorkerCount},
           Case{R"({"strategy": {"burst": false, "thread": 18446744073709551615}})",
                kMaxWorkerCount},
           Case{R"({"strategy": {"burst": false, "thread": "4"}})", 1},
           Case{R"({"strategy": {"burst": false, "thread": 2.5}})", 1},
           Case{R"({"strategy": "fast"})", 1},
           Case{R"({"strategy": {"burst": "yes", "thread": 2}})", 2},
           Case{"[1, 2]", 1},
       }) {
    EXPECT_EQ(WorkerCount(Doc(c.doc)), c.workers) << c.doc;
  }
  // A JsonObject made from a null text still yields the default of one worker.
  EXPECT_EQ(WorkerCount(JsonObject(static_cast<const char *>(nullptr))), 1);
}

TEST(SyncProfile, FilterLinesKeepEmptyOnes) {
  // Two newlines in a row keep an empty line between them, and a trailing newline adds an empty
  // last line, as "a\n" giving "a" and "" shows.
  EXPECT_EQ(FilterLines(Doc(R"({"filter": "*.tmp\n\n/a/*.bak"})")),
            (std::vector<std::string>{"*.tmp", "", "/a/*.bak"}));
  EXPECT_EQ(FilterLines(Doc(R"({"filter": "one"})")), (std::vector<std::string>{"one"}));
  EXPECT_EQ(FilterLines(Doc(R"({"filter": "a\n"})")), (std::vector<std::string>{"a", ""}));
  EXPECT_TRUE(FilterLines(Doc("{}")).empty());
  // A filter that is not a string gives no lines, the same as a missing one.
  EXPECT_TRUE(FilterLines(Doc(R"({"filter": 5})")).empty());
}

TEST(SyncProfile, MissingMembersGiveTheirDefaults) {
  const JsonObject doc = Doc(R"({"from": {"source": "pebblefold", "conf": {"pid": "{p}"}},
                                 "to": "not an object"})");
  EXPECT_EQ(ProfileText(doc, "/name"), "");
  EXPECT_EQ(ProfileText(doc, "/device"), "");
  // "to" being a string rather than an object still reads, as a side whose fields are all empty.
  const ProfileSide from = ReadProfileSide(doc, "from");
  EXPECT_EQ(from.source, "pebblefold");
  EXPECT_EQ(from.auth, "");
  EXPECT_EQ(from.target, "");
  EXPECT_EQ(from.fullpath, "");
  // HasPid is true from conf.pid alone, even with auth, target and fullpath missing.
  EXPECT_TRUE(from.HasPid());
  const ProfileSide to = ReadProfileSide(doc, "to");
  EXPECT_EQ(to.source, "");
  EXPECT_TRUE(to.conf.empty());
  EXPECT_FALSE(to.HasPid());  // such a side cannot be prepared
}

TEST(SyncProfile, ASideIsReadWhole) {
  const JsonObject doc = Doc(R"({
    "name": "Photos", "device": "dev-1",
    "to": {"source": "ftp;ftps;ad_ftp", "auth": "{\"password\": \"s3cret\"}", "target": "/up",
           "fullpath": "ftp://host/up",
           "conf": {"pid": "{p}", "option_fields": "[]", "port": 21, "tls": true}}})");
  EXPECT_EQ(ProfileText(doc, "/name"), "Photos");
  const ProfileSide to = ReadProfileSide(doc, "to");
  EXPECT_EQ(to.source, "ftp;ftps;ad_ftp");
  EXPECT_EQ(to.auth, R"({"password": "s3cret"})");
  EXPECT_EQ(to.target, "/up");
  EXPECT_EQ(to.fullpath, "ftp://host/up");
  // Conf values become text whatever their JSON type, so the number 21 reads as "21" and true as
  // "true".
  EXPECT_EQ(to.conf, (std::map<std::string, std::string>{
                         {"option_fields", "[]"}, {"pid", "{p}"}, {"port", "21"}, {"tls", "true"}}));
}

TEST(SyncProfile, AuthIsReplacedAndNeverShownInLogText) {
  JsonObject doc = Doc(R"({"name": "n", "from": {"auth": "old-token",
                          "conf": {"pid": "{p}", "refresh_token": "rt-secret"}}})");
  SetProfileAuth(doc, "from", "new-token");
  // SetProfileAuth also writes auth for a side the document did not have, as the read of "to"
  // shows.
  SetProfileAuth(doc, "to", "other-token");
  EXPECT_EQ(ReadProfileSide(doc, "from").auth, "new-token");
  EXPECT_EQ(ReadProfileSide(doc, "to").auth, "other-token");
  // The redacted text must drop both auth values and conf's refresh_token, while keeping pid and
  // the "name" member.
  const std::string text = RedactedProfile(doc);
  for (const char *secret : {"new-token", "other-token", "rt-secret"})
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  EXPECT_NE(text.find("{p}"), std::string::npos);
  EXPECT_NE(text.find("\"name\""), std::string::npos);
}

TEST(SyncObject, HoldsTheProfileAndItsSides) {
  _SYNCOBJ obj("{g}", "42", Doc(R"({"name": "x"})"));
  EXPECT_EQ(obj.guid, "{g}");
  EXPECT_EQ(obj.id, "42");
  // A newly made _SYNCOBJ already has a valid timer, and its sync stays null until set.
  EXPECT_TRUE(obj.timer.isValid());
  EXPECT_EQ(ProfileText(obj.settings, "/name"), "x");
  // A ProtocolItem built from nullptr gives back nullptr from GetProtocol.
  obj.source = std::make_unique<ProtocolItem>(nullptr);
  EXPECT_EQ(obj.source->GetProtocol(), nullptr);
  EXPECT_EQ(obj.sync, nullptr);
}
