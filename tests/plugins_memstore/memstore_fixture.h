#pragma once
// A store of its own per test, a control for it, and plain (host-like)
// protocol objects bound to it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/kit/conformance/conformance_support.h"
#include "tests/kit/conformance/contract_doubles.h"
#include "tests/kit/memstore/memstore_control.h"

class MemstoreTest : public ::testing::Test {
 protected:
  MemstoreTest();

  // A new object of the plug-in bound to this test's store, as the host makes one.
  conformance::ProtocolPtr NewObject(const std::string &store = "");
  // Upload of `size` bytes from `source` as parent/name through `object`; the result.
  int Upload(IProtocol_V2 *object, const std::string &parent, const std::string &name,
             BufferSource &source, uint64_t size, _FS_FILE_V2 *record = nullptr);
  int Upload(IProtocol_V2 *object, const std::string &parent, const std::string &name,
             const std::string &bytes, _FS_FILE_V2 *record = nullptr);
  // Read of the whole range into *bytes; the result.
  int Read(IProtocol_V2 *object, const std::string &id, uint64_t offset, uint64_t length,
           std::string *bytes, BufferSink *sink = nullptr);

  std::string storeName_;
  memstore::Control control_;
  PluginExports exports_;
  RecordingManager manager_;
};
