/*
 * Gives each test a store of its own, named after the test, and resets that store through the
 * control when the fixture is built, then loads the plug-in's exports. NewObject asks the
 * plug-in's GetProtocol for an object and binds it to a store with the "store" option. Upload and
 * Read wrap the object calls, making a fresh Extra and a handle in the upload or download state
 * for each call, so tests pass only the ids and bytes.
 */
#include "tests/plugins_memstore/memstore_fixture.h"

namespace {
std::string StoreForThisTest() {
  const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
  // "Suite.Name" is distinct for each test, so stores in one process do not see each other's
  // items.
  return std::string(info->test_suite_name()) + "." + info->name();
}
}  // namespace

MemstoreTest::MemstoreTest() : storeName_(StoreForThisTest()), control_(storeName_) {
  // Reset clears the tree and the faults of this store before the test uses it.
  control_.Reset();
  std::string error;
  if (!LoadPlugin(memstore::PluginPath(), &exports_, &error)) ADD_FAILURE() << error;
}

conformance::ProtocolPtr MemstoreTest::NewObject(const std::string &store) {
  IProtocol_V2 *raw = nullptr;
  // A failed load leaves GetProtocol null; that case and a refused or empty object are all
  // reported, and null is returned.
  if (!exports_.GetProtocol || !exports_.GetProtocol("", &manager_, &raw) || !raw) {
    ADD_FAILURE() << "no object";
    return nullptr;
  }
  conformance::ProtocolPtr object(raw);
  // An empty store argument binds the object to this test's own store.
  object->SetOpt("store", (store.empty() ? storeName_ : store).c_str());
  return object;
}

int MemstoreTest::Upload(IProtocol_V2 *object, const std::string &parent, const std::string &name,
                         BufferSource &source, uint64_t size, _FS_FILE_V2 *record) {
  _FS_FILE_V2 local;
  _FS_FILE_V2 *r = record ? record : &local;
  // The record is cleared first, so fields from an earlier call cannot leak into the upload; on
  // return it holds what Upload filled in, such as the id.
  r->Clear();
  r->attr = FS_ATTR_FILE;
  r->size = static_cast<int64_t>(size);
  r->filename = name;
  conformance::Extra x(object);
  return object->Upload(parent.c_str(), MakeHandle(FS_STATE_UPLOAD), &source, r, 1, &x);
}

int MemstoreTest::Upload(IProtocol_V2 *object, const std::string &parent, const std::string &name,
                         const std::string &bytes, _FS_FILE_V2 *record) {
  BufferSource source(bytes);
  return Upload(object, parent, name, source, bytes.size(), record);
}

int MemstoreTest::Read(IProtocol_V2 *object, const std::string &id, uint64_t offset,
                       uint64_t length, std::string *bytes, BufferSink *sink) {
  // The default sink starts at the read offset, so reads from the middle of a file are placed
  // correctly.
  BufferSink local(offset);
  BufferSink *s = sink ? sink : &local;
  conformance::Extra x(object);
  const int rc = object->Read(id.c_str(), offset, length, MakeHandle(FS_STATE_DOWNLOAD), s, &x);
  *bytes = s->Bytes();
  return rc;
}
