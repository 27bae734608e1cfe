// The engine's small rules: rate mean and time texts, filter lines, the proxy
// written into option fields, the sign-in documents, and the download thread
// a worker keeps.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include <QString>
#include <QUrl>

#include "common/aerror.h"
#include "common/json_object.h"
#include "core/engine/auth_request.h"
#include "core/engine/download_thread.h"
#include "core/engine/file_filter.h"
#include "core/engine/item_ids.h"
#include "core/engine/proxy_fill.h"
#include "core/engine/rate_average.h"

namespace {

constexpr int64_t kSecond = 1000000000LL;

// The "value" of one field in the first data object of group `group`.
std::string Field(const JsonObject &fields, int group, const char *name) {
  return fields.Node()[group]["data"][0][name]["value"].asString();
}

TEST(ItemIds, OneFolderWrittenManyWaysComparesEqual) {
  const struct {
    const char *id, *normalized;
  } cases[] = {
      {"/x/backup", "/x/backup"},        {"/x/backup/", "/x/backup"},
      {"/x//backup", "/x/backup"},       {"/x/./backup/.", "/x/backup"},
      {"/x/y/../backup", "/x/backup"},   {"/../x", "/x"},
      {"/", "/"},                        {"//", "/"},
      {"a/../../b", "../b"},             {"a/./b/", "a/b"},
      {"opaque-id-42", "opaque-id-42"},  {"", ""},
  };
  for (const auto &c : cases) EXPECT_EQ(NormalizedItemId(c.id), c.normalized) << c.id;
}

TEST(RateAverage, MeanOfWholeSecondSamples) {
  RateAverage rate;
  rate.AddSample(100, kSecond);
  rate.AddSample(400, 2 * kSecond);
  rate.AddSample(900, 3 * kSecond + kSecond / 2);  // 3 whole seconds
  EXPECT_EQ(rate.average, 200u);
  EXPECT_EQ(rate.samples, 3u);
  rate.AddSample(1000000, kSecond - 1);  // under a second: no sample
  EXPECT_EQ(rate.average, 200u);
  EXPECT_EQ(rate.samples, 3u);
}

TEST(TimeTexts, HoursMinutesSecondsAndEstimates) {
  EXPECT_EQ(TimeText(3725), "01:02:05");
  EXPECT_EQ(TimeText(0), "00:00:00");
  EXPECT_EQ(TimeText(100 * 3600 + 59), "100:00:59");
  EXPECT_EQ(EstimateText(10 * 1048576, 1048576, 2), "00:00:05");
  EXPECT_EQ(EstimateText(10 * 1048576, 1048576, 0), "00:00:10");  // divisor at least 1
  EXPECT_EQ(EstimateText(10, 0, 1), "");                          // no rate yet
}

TEST(FileFilter, FirstMatchingLineWinsAndStarsStopAtSlashes) {
  FileFilter filter({"", "*.tmp", "/a/*.log", "cache/"});
  std::string pattern;
  EXPECT_TRUE(filter.Match("x.tmp", &pattern));
  EXPECT_EQ(pattern, "*.tmp");
  EXPECT_FALSE(filter.Match("/a/x.tmp", nullptr));  // "*" never crosses "/"
  EXPECT_TRUE(filter.Match("/a/y.log", &pattern));
  EXPECT_EQ(pattern, "/a/*.log");
  EXPECT_FALSE(filter.Match("/a/b/y.log", nullptr));
  EXPECT_TRUE(filter.Match("cache/", nullptr));
  EXPECT_FALSE(filter.Match("cache", nullptr));  // a file named cache
  EXPECT_FALSE(filter.Match("", nullptr));
  FileFilter star({"*"});
  EXPECT_TRUE(star.Match("file", nullptr));
  EXPECT_FALSE(star.Match("folder/", nullptr));
}

TEST(ProxyFill, CreatesTheFieldsInTheFirstDataObjectWhenThereAreNone) {
  QNetworkProxy proxy(QNetworkProxy::Socks5Proxy, "proxy.local", 1080, "u", "p");
  JsonObject filled(
      FillProxyFields(R"([{"name":"g","data":[{"x":{"value":"1"}}]},{"data":[]}])", proxy).c_str());
  EXPECT_EQ(Field(filled, 0, "proxy_type"), "SOCKS5");
  EXPECT_EQ(Field(filled, 0, "proxy_host"), "proxy.local");
  EXPECT_EQ(Field(filled, 0, "proxy_port"), "1080");
  EXPECT_EQ(Field(filled, 0, "proxy_user"), "u");
  EXPECT_EQ(Field(filled, 0, "proxy_password"), "p");
  EXPECT_EQ(Field(filled, 0, "x"), "1");
}

TEST(ProxyFill, FillsExistingFieldsAndLeavesTheTypeOfADefaultProxy) {
  QNetworkProxy proxy(QNetworkProxy::DefaultProxy, "h", 8080);
  JsonObject filled(FillProxyFields(
      R"([{"data":[{"a":{"value":"1"}}]},{"data":[{"proxy_host":{"value":""},"proxy_type":{"value":"keep"}}]}])",
      proxy).c_str());
  EXPECT_EQ(Field(filled, 1, "proxy_host"), "h");
  EXPECT_EQ(Field(filled, 1, "proxy_type"), "keep");
  EXPECT_FALSE(filled.Node()[0]["data"][0].isMember("proxy_host"));
}

TEST(ProxyFill, TextThatIsNotJsonThrows) {
  QNetworkProxy proxy;
  EXPECT_THROW(FillProxyFields("not json", proxy), AERROR);
  EXPECT_THROW(FillProxyFields("{\"a\":1}", proxy), AERROR);
}

TEST(AuthRequests, AuthorizationAndTokenDocuments) {
  JsonObject auth(BuildAuthorizationRequest(R"({"protocol":"gdrive","params":{"width":800}})",
                                            "gdrive", "Quillfern", "Wait for authenticate...")
                      .c_str());
  EXPECT_EQ(auth.Get("/protocol").AsString(), "gdrive");
  EXPECT_EQ(auth.Get("/urls/auth").AsString(), kMakerAuthorizeUrl);
  EXPECT_EQ(auth.Get("/urls/token").AsString(), kMakerTokenUrl);
  EXPECT_EQ(auth.Get("/args/type").AsString(), "gdrive");
  EXPECT_EQ(auth.Get("/args/app").AsString(), "Quillfern");
  EXPECT_EQ(auth.Get("/params/width").AsInt(), 400);
  EXPECT_EQ(auth.Get("/params/title").AsString(), "Wait for authenticate...");

  // The stored state's client choice and refresh token survive.
  JsonObject token(BuildTokenRequest(
      R"({"protocol":"gdrive"})",
      R"({"args":{"client_id":"c1"},"results":{"refresh_token":"r"}})", "gdrive", "Quillfern")
                       .c_str());
  EXPECT_EQ(token.Get("/args/client_id").AsString(), "c1");
  EXPECT_EQ(token.Get("/args/type").AsString(), "gdrive");
  EXPECT_EQ(token.Get("/results/refresh_token").AsString(), "r");
  EXPECT_EQ(token.Get("/urls/token").AsString(), kMakerTokenUrl);
  EXPECT_THROW(BuildTokenRequest("[1]", "", "x", "y"), AERROR);
}

// The maker's two endpoints: secure, on the fixed paths "/oauth/" and
// "/token/", and the whole "urls" member replaced, whatever a field list or a
// stored state names there.
TEST(AuthRequests, UrlsAreTheMakersEndpointsAndReplaceWhateverWasThere) {
  const QUrl authorize(QString::fromUtf8(kMakerAuthorizeUrl));
  const QUrl token(QString::fromUtf8(kMakerTokenUrl));
  EXPECT_EQ(authorize.scheme(), "https");
  EXPECT_EQ(authorize.path(), "/oauth/");
  EXPECT_FALSE(authorize.host().isEmpty());
  EXPECT_EQ(token.scheme(), "https");
  EXPECT_EQ(token.path(), "/token/");
  EXPECT_FALSE(token.host().isEmpty());

  const std::string planted =
      R"({"protocol":"p","urls":{"auth":"http://elsewhere/a","refresh":"http://elsewhere/r"}})";
  for (const std::string &document :
       {BuildAuthorizationRequest(planted, "p", "Quillfern", "t"),
        BuildTokenRequest(R"({"protocol":"p"})", planted, "p", "Quillfern"),
        BuildTokenRequest(planted, "{}", "p", "Quillfern")}) {
    const JsonObject root(document.c_str());
    EXPECT_EQ(root.Get("urls").GetMemberNames(), (std::vector<std::string>{"auth", "token"})) << document;
    EXPECT_EQ(root.Get("/urls/auth").AsString(), kMakerAuthorizeUrl);
    EXPECT_EQ(root.Get("/urls/token").AsString(), kMakerTokenUrl);
  }
}

}  // namespace

TEST(DownloadThread, RunsEveryJobOnOneThreadAndJoinWaitsForIt) {
  std::set<std::thread::id> ids;
  int done = 0;
  {
    DownloadThread thread;
    thread.Join();  // nothing started: returns at once
    for (int i = 0; i < 50; ++i) {
      int value = 0;
      thread.Start([&] {
        std::this_thread::sleep_for(std::chrono::microseconds(i % 5 * 200));
        value = i + 1;
        ids.insert(std::this_thread::get_id());
      });
      thread.Join();
      EXPECT_EQ(value, i + 1);  // the job's write is seen after Join
      ++done;
    }
    thread.Start([] { throw std::runtime_error("swallowed"); });
    thread.Join();
  }
  EXPECT_EQ(done, 50);
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_NE(*ids.begin(), std::this_thread::get_id());

  // The destructor waits for a running job before it ends the thread.
  std::atomic<bool> late{false};
  auto thread = std::make_unique<DownloadThread>();
  thread->Start([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    late.store(true);
  });
  thread.reset();
  EXPECT_TRUE(late.load());
}
