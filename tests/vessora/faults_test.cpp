// Every operation against a store that misbehaves: the answer, and that
// nothing wrong reaches the host's sink or the store.
#include <gtest/gtest.h>

#include <functional>

#include "common/aerror.h"
#include "plugins/frame/busy_reply.h"
#include "tests/vessora/vessora_world.h"

namespace {

using Op = FakeSwift::Op;
using Fault = FakeSwift::Fault;

std::string Bytes(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 97) & 0xFF);
  return bytes;
}

struct Outcome {
  int result = -1;
  std::string handed;  // what reached the download sink
};

TEST(VessoraFaults, EachMisbehaviourGivesItsCodeAndNothingWrongIsHandedOnOrStored) {
  const std::string file = Bytes(100000);
  using Action = std::function<Outcome(Vessora &)>;
  const Action list = [](Vessora &v) {
    RecordingFileList entries;
    Outcome o;
    o.result = v.GetFileList("default/dir/", &entries, nullptr);
    o.handed = std::to_string(entries.Count()) + " entries";
    return o;
  };
  const Action info = [](Vessora &v) {
    _FS_FILE_V2 record;
    return Outcome{v.GetFileInfo("default/dir/file.bin", &record, nullptr), ""};
  };
  const auto read = [](uint64_t offset, uint64_t length) {
    return Action([offset, length](Vessora &v) {
      BufferSink sink(offset);
      Outcome o;
      o.result = v.Read("default/dir/file.bin", offset, length, MakeHandle(FS_STATE_DOWNLOAD), &sink, nullptr);
      EXPECT_FALSE(sink.OutOfOrder());
      o.handed = sink.Bytes();
      return o;
    });
  };
  const Action upload = [&file](Vessora &v) {
    BufferSource source(file);
    _FS_FILE_V2 record;
    record.filename = "new.bin";
    record.size = static_cast<int64_t>(file.size());
    return Outcome{v.Upload("default/dir", MakeHandle(FS_STATE_UPLOAD), &source, &record, 1, nullptr), ""};
  };
  const Action move = [](Vessora &v) {
    _FS_FILE_V2 record;
    record.filename = "file.bin";
    return Outcome{v.Move("default/dir/file.bin", "default/", &record, nullptr), ""};
  };
  const Action remove = [](Vessora &v) { return Outcome{v.Delete("default/dir/file.bin", nullptr), ""}; };

  struct Row {
    const char *name;
    Op op;
    Fault fault;
    Action action;
    int result;
    std::string handed;
    int times = 1;  // calls that meet the fault
  } rows[] = {
      {"list 503 at every attempt", Op::List, Fault::ServerError, list, FAILED, "0 entries", kBusyAttempts},
      {"list 401", Op::List, Fault::Unauthorized, list, FAILED, "0 entries"},
      {"list not JSON", Op::List, Fault::NotJson, list, JSON_PARSE_FAILED, "0 entries"},
      {"info 503", Op::Head, Fault::ServerError, info, FAILED, ""},
      {"read 503", Op::Get, Fault::ServerError, read(0, file.size()), FAILED, ""},
      {"read 401", Op::Get, Fault::Unauthorized, read(0, file.size()), FAILED, ""},
      {"read answered whole", Op::Get, Fault::WholeFile, read(70000, 20000), SUCCESS, file.substr(70000, 20000)},
      {"read short body", Op::Get, Fault::ShortBody, read(0, file.size()), FILE_READ_FAILED,
       file.substr(0, file.size() - 1000)},
      {"read dropped", Op::Get, Fault::DropMidGet, read(0, file.size()), FAILED, ""},
      {"upload 503", Op::Put, Fault::ServerError, upload, FAILED, ""},
      {"upload 401", Op::Put, Fault::Unauthorized, upload, FAILED, ""},
      {"upload dropped mid-body", Op::Put, Fault::DropMidPut, upload, FAILED, ""},
      {"copy 503", Op::Copy, Fault::ServerError, move, FAILED, ""},
      {"delete 503", Op::Delete, Fault::ServerError, remove, FAILED, ""},
  };
  for (Row &row : rows) {
    SCOPED_TRACE(row.name);
    VessoraWorld world;
    world.swift.PutFolder("dir");
    world.swift.PutObject("dir/file.bin", file);
    VessoraPtr object = world.Connected();
    object->SetSleeper([](int) {});  // a busy page is asked again at once here
    const std::vector<std::string> before = world.swift.Names();
    world.swift.Fail(row.op, row.fault, row.times);
    const Outcome outcome = row.action(*object);
    EXPECT_EQ(outcome.result, row.result) << world.log.Text();
    EXPECT_TRUE(outcome.handed == row.handed) << outcome.handed.size() << " bytes handed on";
    EXPECT_EQ(world.swift.Names(), before) << "nothing stored or removed";
    EXPECT_TRUE(world.swift.GetObject("dir/file.bin").bytes == file);
    if (row.result == FAILED && row.op != Op::Copy && row.op != Op::Delete &&
        row.fault != Fault::DropMidGet && row.fault != Fault::DropMidPut) {
      EXPECT_TRUE(world.log.Contains(" failed(")) << "the failure is logged";
    }
  }
}

// What the host shows for a listing or an item's record that failed: the
// store's own reason, never nothing. Only a 404 reads as a missing item.
TEST(VessoraFaults, ListingsAndRecordsThatFailSayWhy) {
  const char *const unreadable = "the service's answer cannot be read";
  struct Row {
    const char *name;
    Op op;
    Fault fault;
    int times;
    const char *id;   // listed (ends in "/") or looked up
    int result;
    const char *why;  // "" = any words
  } rows[] = {
      {"list not JSON", Op::List, Fault::NotJson, 1, "default/dir/", JSON_PARSE_FAILED, unreadable},
      {"list cut without a length", Op::List, Fault::CutList, 1, "default/dir/", JSON_PARSE_FAILED, unreadable},
      {"list no array", Op::List, Fault::NotArray, 1, "default/dir/", JSON_PARSE_FAILED, unreadable},
      {"list 503 at every attempt", Op::List, Fault::ServerError, kBusyAttempts, "default/dir/", FAILED,
       "503 Service Unavailable"},
      {"empty folder without its object", Op::List, Fault::FirstPage, 0, "default/gone/", PATH_NOT_FOUND,
       "404 Not Found"},
      {"info 503", Op::Head, Fault::ServerError, 1, "default/dir/", FAILED, "503 Service Unavailable"},
      {"info 401", Op::Head, Fault::Unauthorized, 1, "default/dir/", FAILED,
       "the service refused the sign-in (401 Unauthorized)"},
      // libcurl tries a dropped reused connection once more by itself.
      {"info dropped", Op::Head, Fault::Dropped, 2, "default/dir/", FAILED, ""},
      {"info of a missing folder", Op::Head, Fault::FirstPage, 0, "default/gone/", FAILED, "404 Not Found"},
  };
  for (Row &row : rows) {
    SCOPED_TRACE(row.name);
    VessoraWorld world;
    world.swift.PutFolder("dir");
    world.swift.PutObject("dir/file.bin", Bytes(10));
    VessoraPtr object = world.Connected();
    object->SetSleeper([](int) {});  // a busy page is asked again at once here
    if (row.times) world.swift.Fail(row.op, row.fault, row.times);
    char *extra = nullptr;
    int result;
    if (row.op == Op::List) {
      RecordingFileList entries;
      result = object->GetFileList(row.id, &entries, &extra);
    } else {
      _FS_FILE_V2 record;
      record.attr = FS_ATTR_FOLDER;
      result = object->GetFileInfo(row.id, &record, &extra);
    }
    EXPECT_EQ(result, row.result) << world.log.Text();
    ASSERT_NE(extra, nullptr) << "a failure says why";
    const std::string why = extra;
    object->FreeMem(extra);
    if (*row.why)
      EXPECT_EQ(why, row.why);
    else
      EXPECT_NE(why.find(' '), std::string::npos) << "in words: [" << why << "]";
  }
}

TEST(VessoraFaults, ACancelledHandleSendsNothing) {
  VessoraWorld world;
  world.swift.PutObject("f.bin", Bytes(1000));
  VessoraPtr object = world.Connected();
  world.swift.Http().ClearRequests();
  BufferSink sink;
  EXPECT_EQ(object->Read("default/f.bin", 0, 1000, MakeHandle(FS_STATE_CANCEL), &sink, nullptr), READ_CANCELED);
  BufferSource source(Bytes(1000));
  _FS_FILE_V2 record;
  record.filename = "g.bin";
  record.size = 1000;
  EXPECT_EQ(object->Upload("default/", MakeHandle(FS_STATE_CANCEL), &source, &record, 1, nullptr),
            READ_CANCELED);
  EXPECT_EQ(sink.Calls(), 0);
  EXPECT_EQ(source.Calls(), 0);
  EXPECT_EQ(world.swift.Requests().size(), 0u);
}

TEST(VessoraFaults, AnUploadWhoseSourceRunsShortIsNotStored) {
  VessoraWorld world;
  VessoraPtr object = world.Connected();
  BufferSource source(Bytes(1000));
  _FS_FILE_V2 record;
  record.filename = "short.bin";
  record.size = 5000;  // more than the source has
  EXPECT_EQ(object->Upload("default/", MakeHandle(FS_STATE_UPLOAD), &source, &record, 1, nullptr),
            FILE_READ_FAILED);
  EXPECT_FALSE(world.swift.HasObject("short.bin"));
}

}  // namespace
