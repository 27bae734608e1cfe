#pragma once
// A pellmoor object driven directly (not through the library) against the
// fake drive, with its back-offs recorded instead of slept and its log in
// memory.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "plugins/frame/frame_log.h"
#include "plugins/pellmoor/pellmoor.h"
#include "tests/kit/conformance/contract_doubles.h"
#include "tests/kit/memory_logger.h"
#include "tests/plugins_pellmoor/pellmoor_peers.h"

class PellmoorObject : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A new object, "agent" set, connected with the peers' token service: null
  // (and a failure) when Connect fails.
  Pellmoor *Connected();
  // The seconds the object slept, in order.
  std::vector<int> Sleeps();
  // Requests to the service's own hosts (the API, metadata and content
  // servers), or to the storage host, whose path begins with prefix.
  std::vector<FakeRequest> ApiRequests(const std::string &method, const std::string &prefix);
  std::vector<FakeHttpServer *> ServiceServers();
  std::vector<FakeRequest> StorageRequests(const std::string &prefix = "/");
  void ClearRequests();
  // Upload of bytes as name under parent; record in/out.
  int UploadText(const std::string &parent, const std::string &name, const std::string &bytes,
                 _FS_FILE_V2 *record, int flag = 1);
  // Read of [offset, offset + length) of node id.
  int ReadText(const std::string &id, uint64_t offset, uint64_t length, std::string *bytes);

  // The extra text of the last UploadText or ReadText ("" none).
  std::string lastReason;

  PellmoorPeers &peers = Peers();
  FakePellmoor &drive = peers.drive;
  RecordingManager manager;
  MemoryLogger log;
  Pellmoor *object = nullptr;

 private:
  std::mutex sleepMutex;
  std::vector<int> sleeps;
};
