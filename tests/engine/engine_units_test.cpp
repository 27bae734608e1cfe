// The engine's small rules: rate mean and time texts, filter lines, the proxy
// written into option fields, the sign-in documents, and the download thread
// a worker keeps.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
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
#include "core/engine/file_tree.h"
#include "core/engine/folder_lister.h"
#include "core/engine/item_ids.h"
#include "core/engine/proxy_fill.h"
#include "core/engine/rate_average.h"
#include "tests/kit/scripted_protocol.h"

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

namespace {

// Adds one file entry named `name` to list.
void AddEntry(IFileList *list, const std::string &name) {
  _FS_FILE_V2 entry;
  entry.id = name;
  entry.filename = name;
  entry.attr = FS_ATTR_FILE;
  list->Add(&entry);
}

std::vector<std::string> NamesOf(const FolderListing &listing) {
  std::vector<std::string> names;
  for (const auto &entry : listing.entries) names.push_back(entry.filename);
  return names;
}

}  // namespace

// Folders asked for ahead are listed at once on the lister's threads and
// handed over in whatever order they are taken, each with its own entries,
// result and error text.
TEST(FolderLister, ListsAheadAtOnceAndHandsEachListingToItsFolder) {
  ScriptedProtocol fake;
  std::shared_ptr<IProtocol_V2> protocol(&fake, [](IProtocol_V2 *) {});
  std::mutex mutex;
  std::condition_variable changed;
  int running = 0, most = 0;
  std::set<std::thread::id> threads;
  fake.onList = [&](const char *id, IFileList *list) {
    const std::string folder = id;
    {
      // The first listings wait until a second one runs beside them: the
      // listings overlap (a generous limit only catches a hang).
      std::unique_lock<std::mutex> lock(mutex);
      threads.insert(std::this_thread::get_id());
      most = std::max(most, ++running);
      changed.notify_all();
      changed.wait_for(lock, std::chrono::seconds(30), [&] { return most >= 2; });
    }
    for (const char *name : {"", ".", ".."}) AddEntry(list, name);  // never entries
    for (const char *name : {"a", "b"}) AddEntry(list, folder + "/" + name);
    std::lock_guard<std::mutex> lock(mutex);
    --running;
    return folder == "bad" ? static_cast<int>(ACCESS_DENIED) : static_cast<int>(SUCCESS);
  };
  std::vector<File> folders(12);
  for (size_t i = 0; i < folders.size(); ++i) folders[i].record.id = i == 5 ? "bad" : "d" + std::to_string(i);
  {
    FolderLister lister(3);
    for (File &folder : folders) lister.Ask(&folder, protocol);
    lister.Ask(&folders[0], protocol);  // asked twice: listed once
    EXPECT_EQ(lister.Outstanding(), folders.size());
    for (size_t i = folders.size(); i-- > 0;) {
      SCOPED_TRACE(folders[i].record.id);
      FolderListing listing = lister.Take(&folders[i], protocol);
      EXPECT_EQ(listing.error, "listed");
      if (i == 5) {
        EXPECT_EQ(listing.result, ACCESS_DENIED);
        EXPECT_TRUE(listing.entries.empty());
        continue;
      }
      EXPECT_EQ(listing.result, SUCCESS);
      const std::string id = folders[i].record.id;
      EXPECT_EQ(NamesOf(listing), (std::vector<std::string>{id + "/a", id + "/b"}));
    }
    EXPECT_EQ(lister.Outstanding(), 0u);
    EXPECT_GE(most, 2);

    // A folder not asked for is listed at once on the caller's thread.
    threads.clear();
    File unasked;
    unasked.record.id = "late";
    FolderListing listing = lister.Take(&unasked, protocol);
    EXPECT_EQ(NamesOf(listing), (std::vector<std::string>{"late/a", "late/b"}));
    EXPECT_EQ(threads, (std::set<std::thread::id>{std::this_thread::get_id()}));

    // Listings asked for and never taken are dropped with the lister.
    for (File &folder : folders) lister.Ask(&folder, protocol);
  }
  EXPECT_EQ(running, 0);  // the lister waited for every listing under way
}

// A listing handed back is written over by the next ones: each holds its own
// entries only, every field its own, however many records the one before held.
TEST(FolderLister, ARecycledListingHoldsOnlyTheNextFoldersEntries) {
  ScriptedProtocol fake;
  std::shared_ptr<IProtocol_V2> protocol(&fake, [](IProtocol_V2 *) {});
  fake.onList = [&](const char *id, IFileList *list) {
    const std::string folder = id;
    if (folder == "bad") return static_cast<int>(ACCESS_DENIED);
    const int count = folder == "big" ? 5 : 2;
    for (int i = 0; i < count; ++i) {
      _FS_FILE_V2 entry;
      entry.filename = folder + "-" + std::to_string(i);
      entry.id = "/a/long/path/to/be/sure/it/is/on/the/heap/" + entry.filename;
      entry.attr = FS_ATTR_FILE;
      entry.size = folder == "big" ? 1000 + i : i;
      if (folder == "big") {
        entry.modtime = "2020-01-01T00:00:00.000Z";
        entry.crtime = entry.lasttime = entry.modtime;
        entry.parents = {"p1", "p2"};
        entry.data = std::make_shared<int>(i);
      }
      list->Add(&entry);
    }
    return static_cast<int>(SUCCESS);
  };
  std::vector<File> folders(4);
  const char *ids[] = {"big", "small", "bad", "big"};
  for (size_t i = 0; i < folders.size(); ++i) folders[i].record.id = ids[i];
  FolderLister lister(1);
  for (size_t i = 0; i < folders.size(); ++i) {
    SCOPED_TRACE(ids[i]);
    lister.Ask(&folders[i], protocol);
    FolderListing listing = lister.Take(&folders[i], protocol);
    const std::string folder = ids[i];
    if (folder == "bad") {
      EXPECT_EQ(listing.result, ACCESS_DENIED);
      EXPECT_TRUE(listing.entries.empty());
    } else {
      ASSERT_EQ(listing.entries.size(), folder == "big" ? 5u : 2u);
      for (size_t n = 0; n < listing.entries.size(); ++n) {
        const _FS_FILE_V2 &entry = listing.entries[n];
        EXPECT_EQ(entry.filename, folder + "-" + std::to_string(n));
        EXPECT_EQ(entry.id, "/a/long/path/to/be/sure/it/is/on/the/heap/" + entry.filename);
        EXPECT_EQ(entry.size, static_cast<int64_t>(folder == "big" ? 1000 + n : n));
        EXPECT_EQ(entry.modtime.empty(), folder != "big");
        EXPECT_EQ(entry.crtime, entry.modtime);
        EXPECT_EQ(entry.parents.size(), folder == "big" ? 2u : 0u);
        EXPECT_EQ(entry.data != nullptr, folder == "big");
      }
    }
    lister.Recycle(&listing);
    EXPECT_TRUE(listing.entries.empty());
  }
}

// A plug-in that throws, or a listing whose entry cannot be kept, is a
// failed listing; a failed listing leaves the folder's children as they were,
// and a sound one keeps known children, adds new ones and drops vanished ones.
TEST(FolderLister, FailedListingsChangeNothingAndSoundOnesMerge) {
  ScriptedProtocol fake;
  std::shared_ptr<IProtocol_V2> protocol(&fake, [](IProtocol_V2 *) {});
  std::vector<std::string> names{"keep", "gone"};
  bool fail = false;
  fake.onList = [&](const char *, IFileList *list) {
    if (fail) throw std::runtime_error("broken plug-in");
    for (const std::string &name : names) AddEntry(list, name);
    return static_cast<int>(SUCCESS);
  };
  FileTree tree;
  _FS_FILE_V2 rootRecord;
  rootRecord.id = "root";
  rootRecord.attr = FS_ATTR_FOLDER;
  File *root = tree.NewRoot(rootRecord);
  std::string error;
  ASSERT_EQ(ListFolder(tree, root, protocol, &error), SUCCESS);
  File *kept = FileTree::FindChild(root, "keep");
  ASSERT_TRUE(kept);
  EXPECT_TRUE(FileTree::FindChild(root, "gone"));

  fail = true;
  FolderLister lister(1);
  lister.Ask(root, protocol);
  FolderListing failed = lister.Take(root, protocol);
  EXPECT_EQ(failed.result, FAILED);
  EXPECT_EQ(MergeListing(tree, root, failed), FAILED);
  EXPECT_EQ(root->children.size(), 2u);

  fail = false;
  names = {"keep", "new", std::string("bad\0name", 8)};
  FolderListing sound = lister.Take(root, protocol);
  std::vector<_FS_FILE_V2> unnamable;
  ASSERT_EQ(MergeListing(tree, root, sound, &unnamable), SUCCESS);
  EXPECT_EQ(FileTree::FindChild(root, "keep"), kept);  // the same node
  EXPECT_TRUE(FileTree::FindChild(root, "new"));
  EXPECT_FALSE(FileTree::FindChild(root, "gone"));
  EXPECT_EQ(root->children.size(), 2u);
  ASSERT_EQ(unnamable.size(), 1u);
  EXPECT_EQ(unnamable[0].filename, std::string("bad\0name", 8));
}

// A walk takes a folder's files out of the tree: they come back as the
// listing's records in its order, an id listed twice as its last entry only,
// while sub-folders stay children as ListFolder keeps them.
TEST(FolderLister, AWalkTakesTheFilesOfAListingAndTheTreeKeepsItsFolders) {
  FileTree tree;
  _FS_FILE_V2 rootRecord;
  rootRecord.id = "root";
  rootRecord.attr = FS_ATTR_FOLDER;
  File *root = tree.NewRoot(rootRecord);
  _FS_FILE_V2 old;
  old.id = "old-file";
  old.filename = "old-file";
  tree.AddChild(root, old);  // a file of an earlier listing
  struct Entry {
    const char *id, *name;
    bool folder;
    int64_t size;
  };
  const Entry entries[] = {{"z", "z", false, 1}, {"sub", "sub", true, 0}, {"a", "a", false, 2},
                           {"z", "z-again", false, 3}, {"m", "m", false, 4}, {"n", "bad\xff", false, 5}};
  FolderListing listing;
  listing.result = SUCCESS;
  for (const Entry &e : entries) {
    _FS_FILE_V2 record;
    record.id = e.id;
    record.filename = e.name;
    record.attr = e.folder ? FS_ATTR_FOLDER : FS_ATTR_FILE;
    record.size = e.size;
    listing.entries.push_back(record);
  }
  std::vector<_FS_FILE_V2 *> files;
  std::vector<_FS_FILE_V2> unnamable;
  ASSERT_EQ(MergeListing(tree, root, listing, &unnamable, &files), SUCCESS);
  std::vector<std::string> names;
  for (const _FS_FILE_V2 *file : files) names.push_back(file->filename);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "z-again", "m"}));
  ASSERT_EQ(root->children.size(), 1u);  // the folder only
  EXPECT_TRUE(FileTree::FindChild(root, "sub"));
  EXPECT_FALSE(FileTree::FindChild(root, "old-file"));
  ASSERT_EQ(unnamable.size(), 1u);
  EXPECT_EQ(unnamable[0].id, "n");
}
