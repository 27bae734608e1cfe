// memstore as a storage: shared named stores, seeding, generated files,
// chunked transfers, item operations and the counters tests read.
#include <gtest/gtest.h>

#include "tests/kit/conformance/plugin_library.h"
#include "tests/kit/memory_logger.h"
#include "tests/plugins_memstore/memstore_fixture.h"

using conformance::Extra;

TEST(MemstorePlugin, ExportsExactlyTheElevenFunctions) {
  std::vector<std::string> names;
  std::string error;
  ASSERT_TRUE(ExportedSymbols(memstore::PluginPath(), &names, &error)) << error;
  std::vector<std::string> plain;
  for (const auto &n : names)
    if (n.compare(0, 2, "__") != 0) plain.push_back(n);
  std::sort(plain.begin(), plain.end());
  auto wanted = PluginExportNames();
  std::sort(wanted.begin(), wanted.end());
  EXPECT_EQ(wanted, plain);
}

TEST_F(MemstoreTest, ObjectsOfOneStoreShareItAndOtherStoresAreApart) {
  auto source = NewObject();
  auto target = NewObject();
  // A store name that differs only by a suffix is a separate store, with none of this test's
  // items.
  auto elsewhere = NewObject(storeName_ + ".other");
  ASSERT_TRUE(source && target && elsewhere);

  _FS_FILE_V2 record;
  ASSERT_EQ(0, Upload(target.get(), "/", "shared.txt", "shared bytes", &record));
  EXPECT_EQ("/shared.txt", record.id);
  std::string bytes;
  ASSERT_EQ(0, Read(source.get(), "/shared.txt", 0, 12, &bytes));
  EXPECT_EQ("shared bytes", bytes);
  EXPECT_EQ("shared bytes", control_.Contents("/shared.txt"));

  _FS_FILE_V2 info;
  Extra x(elsewhere.get());
  // The other store does not have the file and answers 17, the same code as for any missing item.
  EXPECT_EQ(17, elsewhere->GetFileInfo("/shared.txt", &info, &x));
}

TEST_F(MemstoreTest, SeededItemsAreWhatTheHostSees) {
  // The length argument keeps the NUL byte, so the file holds all three bytes.
  control_.AddFile("/src/deep/a.txt", std::string("a\0b", 3), "2019-05-06T07:08:09.000Z");
  control_.AddFolder("/src/empty");
  auto object = NewObject();
  ASSERT_TRUE(object);

  RecordingFileList list;
  Extra x(object.get());
  ASSERT_EQ(0, object->GetFileList("/src", &list, &x));
  const auto entries = list.Entries();
  ASSERT_EQ(2u, entries.size());
  // Entries come in name order, so "deep" comes before "empty".
  EXPECT_EQ("deep", entries[0].filename);  // name order
  EXPECT_EQ("/src/deep", entries[0].id);
  EXPECT_TRUE(entries[0].IsFolder());
  EXPECT_EQ("empty", entries[1].filename);
  ASSERT_EQ(1u, entries[0].parents.size());
  EXPECT_EQ("/src", entries[0].parents[0]);

  _FS_FILE_V2 info;
  ASSERT_TRUE(control_.Info("/src/deep/a.txt", &info));
  EXPECT_EQ(3, info.size);
  EXPECT_EQ("2019-05-06T07:08:09.000Z", info.modtime);
  EXPECT_EQ(std::string("a\0b", 3), control_.Contents("/src/deep/a.txt"));
}

TEST_F(MemstoreTest, GeneratedFilesHaveDeterministicDistinctContents) {
  // Files are named g0.dat to g2.dat, and each one's bytes come from the seed plus its index (42,
  // 43, 44), so no two are the same.
  control_.Generate("/gen", 3, 1000, 42, "g", ".dat", "2020-02-02T02:02:02.000Z");
  const auto entries = control_.List("/gen");
  ASSERT_EQ(3u, entries.size());
  for (int i = 0; i < 3; ++i) {
    const std::string id = "/gen/g" + std::to_string(i) + ".dat";
    EXPECT_EQ(memstore::Control::GeneratedBytes(1000, 42 + i), control_.Contents(id)) << id;
    _FS_FILE_V2 info;
    ASSERT_TRUE(control_.Info(id, &info));
    EXPECT_EQ("2020-02-02T02:02:02.000Z", info.modtime);
  }
  EXPECT_NE(control_.Contents("/gen/g0.dat"), control_.Contents("/gen/g1.dat"));
}

TEST_F(MemstoreTest, LargeGeneratedFileKeepsItsSizeAndReadsAnyRange) {
  // 5 << 30 = 5,368,709,120 bytes; without a prefix or suffix the single file is named file0.bin.
  const uint64_t size = 5ull << 30;  // 5 GiB, never held in memory
  control_.Generate("/big", 1, size, 9);
  _FS_FILE_V2 info;
  ASSERT_TRUE(control_.Info("/big/file0.bin", &info));
  EXPECT_EQ(static_cast<int64_t>(size), info.size);
  auto object = NewObject();
  std::string bytes;
  ASSERT_EQ(0, Read(object.get(), "/big/file0.bin", size - 100, 100, &bytes));
  std::string want;
  for (uint64_t i = size - 100; i < size; ++i)
    want.push_back(static_cast<char>(memstore::GeneratedByte(9, i)));
  EXPECT_EQ(want, bytes);
  // One byte past the end is refused, never answered short.
  EXPECT_EQ(8, Read(object.get(), "/big/file0.bin", size - 100, 101, &bytes));
  EXPECT_TRUE(bytes.empty());
}

TEST_F(MemstoreTest, TransfersMoveInChunksWithProgressAfterEach) {
  control_.ChunkSize(65536);
  const std::string data = PatternBytes(150000, 4);
  control_.AddFile("/f.bin", data);
  auto object = NewObject();

  BufferSink sink(0);
  ProgressLog log;
  Extra x(object.get());
  ASSERT_EQ(0, object->Read("/f.bin", 0, data.size(), MakeHandle(FS_STATE_DOWNLOAD, &log), &sink,
                            &x));
  EXPECT_EQ(3, sink.Calls());
  EXPECT_FALSE(sink.OutOfOrder());
  // 150,000 bytes at 65536 per chunk arrive as 65536, 65536 and 18,928 bytes, and progress reports
  // the running totals 65536, 131072 and 150000, each out of 150000.
  const std::vector<std::pair<uint64_t, uint64_t>> want = {
      {150000, 65536}, {150000, 131072}, {150000, 150000}};
  EXPECT_EQ(want, log.Calls());

  BufferSource source(data);
  ProgressLog up;
  _FS_FILE_V2 record;
  record.attr = FS_ATTR_FILE;
  record.size = static_cast<int64_t>(data.size());
  record.filename = "g.bin";
  Extra y(object.get());
  ASSERT_EQ(0, object->Upload("/", MakeHandle(FS_STATE_UPLOAD, &up), &source, &record, 1, &y));
  EXPECT_EQ(3, source.Calls());
  EXPECT_EQ(want, up.Calls());
  EXPECT_EQ(data, control_.Contents("/g.bin"));
}

// A source that stops delivering before the declared size.
class ShortSource final : public ICacheIO {
 public:
  // Only the read at offset 0 delivers anything (at most 10 bytes); every later read reports
  // success with a count of 0.
  int Read(_CACHE_READ *r) override {
    r->count = 0;
    if (r->offset == 0) {
      r->count = std::min<uint32_t>(r->capacity, 10);
      memset(r->buffer, 'x', r->count);
    }
    return 0;
  }
  int Write(_CACHE_READ *) override { return 6; }
};

TEST_F(MemstoreTest, UploadRefusesBadInputAndStoresNothing) {
  auto object = NewObject();
  control_.AddFile("/file", "x");
  control_.AddFolder("/dir");
  // The expected codes are 17 for a missing parent, 28 for a parent that is a file, 23 for an
  // empty name, "..", or a name holding a slash, and 22 for a name already used by a folder.
  struct Case {
    const char *parent;
    const char *name;
    int rc;
  } cases[] = {
      {"/missing", "a", 17}, {"/file", "a", 28}, {"/", "", 23},
      {"/", "..", 23},       {"/", "a/b", 23},   {"/", "dir", 22},  // a folder stays a folder
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.parent) + " + " + c.name);
    EXPECT_EQ(c.rc, Upload(object.get(), c.parent, c.name, "bytes"));
  }
  _FS_FILE_V2 info;
  ASSERT_TRUE(control_.Info("/dir", &info));
  EXPECT_TRUE(info.IsFolder());

  // The source ends before the declared size: a failure, no file.
  ShortSource shortSource;
  _FS_FILE_V2 record;
  record.size = 100;
  record.filename = "short";
  Extra x(object.get());
  // Ten bytes arrive against a declared 100, and then reads return nothing; the upload fails with
  // 1 instead of storing a short file.
  EXPECT_EQ(1, object->Upload("/", MakeHandle(FS_STATE_UPLOAD), &shortSource, &record, 1, &x));
  EXPECT_FALSE(control_.Exists("/short"));
}

TEST_F(MemstoreTest, ItemOperations) {
  control_.AddFile("/a/f.txt", "f");
  control_.AddFile("/a/g.txt", "g");
  control_.AddFolder("/b/c");
  auto o = NewObject();
  _FS_FILE_V2 out;
  {
    Extra x(o.get());
    // Renaming onto an existing sibling fails with 21 and leaves both files in place.
    EXPECT_EQ(21, o->Rename("/a/f.txt", "g.txt", &out, &x)) << "never replaces";
  }
  {
    Extra x(o.get());
    ASSERT_EQ(0, o->Rename("/a/f.txt", "h.txt", &out, &x));
    EXPECT_EQ("/a/h.txt", out.id);
  }
  {
    out = _FS_FILE_V2();
    Extra x(o.get());
    ASSERT_EQ(0, o->Move("/a/h.txt", "/b", &out, &x));
    EXPECT_EQ("/b/h.txt", out.id);
    EXPECT_EQ("f", control_.Contents("/b/h.txt"));
  }
  {
    out = _FS_FILE_V2();
    Extra x(o.get());
    // Moving a folder into its own subfolder is refused with 22.
    EXPECT_EQ(22, o->MoveDir("/b", "/b/c", &out, &x)) << "not into itself";
    Extra y(o.get());
    ASSERT_EQ(0, o->MoveDir("/b/c", "/a", &out, &y));
    EXPECT_EQ("/a/c", out.id);
  }
  {
    Extra x(o.get());
    EXPECT_EQ(22, o->Delete("/a/c", &x)) << "Delete is for files";
    Extra y(o.get());
    EXPECT_EQ(0, o->Delete("/a/g.txt", &y));
    Extra z(o.get());
    EXPECT_EQ(22, o->DeleteDirectory("/", &z)) << "the root stays";
    Extra w(o.get());
    // At this point /a still holds folder c, which was moved in above, so DeleteDirectory removes
    // a folder that is not empty.
    EXPECT_EQ(0, o->DeleteDirectory("/a", &w));
  }
  EXPECT_FALSE(control_.Exists("/a"));
  EXPECT_TRUE(control_.Exists("/b/h.txt"));

  _FS_FILE_V2 folder;
  folder.filename = "new";
  Extra x(o.get());
  ASSERT_EQ(0, o->CreateDirectoryW("/b", &folder, &x));
  EXPECT_EQ("/b/new", folder.id);
  Extra y(o.get());
  // Creating the same folder a second time fails with 21.
  EXPECT_EQ(21, o->CreateDirectoryW("/b", &folder, &y));
}

TEST_F(MemstoreTest, SetFileTimeKeepsOldTimesForUnreadableTexts) {
  control_.AddFile("/t", "t", "2018-01-01T00:00:00.000Z");
  auto o = NewObject();
  _FS_FILE_V2 out;
  Extra x(o.get());
  // The creation time is unreadable and the access time is empty; both keep their old values,
  // while the readable modification time is applied.
  ASSERT_EQ(0, o->SetFileTime("/t", "not a time", "", "2021-06-07T08:09:10.000Z", &out, &x));
  EXPECT_EQ("2021-06-07T08:09:10.000Z", out.modtime);
  EXPECT_FALSE(out.crtime.empty());
  Extra y(o.get());
  // An unreadable modification time leaves the one set by the previous call.
  ASSERT_EQ(0, o->SetFileTime("/t", "", "", "garbage", &out, &y));
  EXPECT_EQ("2021-06-07T08:09:10.000Z", out.modtime);
}

TEST_F(MemstoreTest, CountersAndOptionsAreVisibleToTheTestButNotTheControlsOwnCalls) {
  auto o = NewObject();
  o->SetOpt("agent", "Quillfern");
  o->SetOpt("SpeedLimit", "1000");
  ASSERT_EQ(0, o->Connect(nullptr, "{\"token\":1}"));
  ASSERT_EQ(0, Upload(o.get(), "/", "c.txt", "c"));
  std::string bytes;
  ASSERT_EQ(0, Read(o.get(), "/c.txt", 0, 1, &bytes));
  control_.Contents("/c.txt");  // not counted
  // Calls made through the control are not counted, which is why lists stays at 0.
  control_.List("/");

  const auto s = control_.GetStats();
  EXPECT_EQ(1u, s.uploads);
  EXPECT_EQ(1u, s.uploadsOk);
  EXPECT_EQ(1u, s.reads);
  EXPECT_EQ(1u, s.readsOk);
  EXPECT_EQ(0u, s.lists);
  EXPECT_EQ(1u, s.connects);
  EXPECT_EQ("{\"token\":1}", s.lastAuth);
  EXPECT_EQ("Quillfern", s.Option("agent"));
  // The option set as "SpeedLimit" is found under "speedlimit".
  EXPECT_EQ("1000", s.Option("speedlimit"));
}

TEST_F(MemstoreTest, MalformedSeedingIsIgnoredAndLogged) {
  PluginExports e;
  std::string error;
  ASSERT_TRUE(LoadPlugin(memstore::PluginPath(), &e, &error));
  MemoryLogger logger;
  e.BindLogger(&logger);
  control_.Set("seed_file", "no tabs at all");
  control_.Set("seed_file", "/x\t\tzz");  // not hex
  control_.Set("generate", "{\"count\":");
  control_.Set("generate", "[1,2]");
  control_.Set("chunk_size", "-5");
  control_.Set("fault_upload_fail", "many");
  e.UnbindLogger();
  EXPECT_FALSE(control_.Exists("/x"));
  // Each of the two bad seed_file values and the two bad generate values is logged once.
  EXPECT_EQ(2u, logger.Count("bad seed_file value"));
  EXPECT_EQ(2u, logger.Count("bad generate value"));
  auto o = NewObject();
  // The bad chunk_size and fault values leave uploads working normally.
  EXPECT_EQ(0, Upload(o.get(), "/", "ok", "fine")) << "bad fault values change nothing";
}

TEST_F(MemstoreTest, IdsAreSlashPathsAndNothingElse) {
  control_.AddFile("/a/b", "b");
  auto o = NewObject();
  for (const char *id : {"/a//b", "/a/b/", "//a/b"}) {
    _FS_FILE_V2 info;
    Extra x(o.get());
    EXPECT_EQ(0, o->GetFileInfo(id, &info, &x)) << id;
    EXPECT_EQ("/a/b", info.id) << id;
  }
  // Ids must be absolute slash paths; relative, empty, and "." or ".." segments are refused, while
  // repeated and trailing slashes are folded into the plain path.
  for (const char *id : {"a/b", "", "/a/../a/b", "/a/./b"}) {
    _FS_FILE_V2 info;
    Extra x(o.get());
    EXPECT_NE(0, o->GetFileInfo(id, &info, &x)) << id;
  }
}
