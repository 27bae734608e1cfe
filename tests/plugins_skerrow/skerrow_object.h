#pragma once
// A skerrow object of either edition driven directly (not through the
// library) against the fake drive, with its waits recorded instead of slept
// and its log in memory.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "plugins/skerrow/skerrow.h"
#include "plugins/skerrow/skerrow_biz.h"
#include "tests/kit/conformance/contract_doubles.h"
#include "tests/kit/memory_logger.h"
#include "tests/plugins_skerrow/skerrow_peers.h"

class SkerrowObject : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A new object of the edition, connected with the peers' token service:
  // null (and a failure) when Connect fails. Requests are cleared after.
  SkerrowBiz *Connected(bool personal = false);
  // A new unconnected object.
  SkerrowBiz *Made(bool personal = false);
  std::vector<int> Sleeps();
  // Requests whose path begins with prefix ("*" any method).
  std::vector<FakeRequest> Requests(const std::string &method, const std::string &prefix);
  void ClearRequests();
  // Upload of bytes as name under parent; record in/out.
  int UploadText(const char *parent, const std::string &name, const std::string &bytes,
                 _FS_FILE_V2 *record);
  int ReadText(const std::string &id, uint64_t offset, uint64_t length, std::string *bytes);

  SkerrowPeers &peers = Peers();
  FakeSkerrow &drive = peers.drive;
  RecordingManager manager;
  MemoryLogger log;
  SkerrowBiz *object = nullptr;

 private:
  std::mutex sleepMutex;
  std::vector<int> sleeps;
};
