#pragma once
// A fennick object driven directly (not through the library) against the
// fake drive, with its waits recorded instead of slept and its log in memory.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "plugins/fennick/fennick.h"
#include "plugins/frame/frame_log.h"
#include "tests/kit/conformance/contract_doubles.h"
#include "tests/kit/memory_logger.h"
#include "tests/plugins_fennick/fennick_peers.h"

class FennickObject : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The sign-in text with a current token and the client id "fake-client".
  std::string SignInText();
  // A new object connected with the peers' token service: null (and a
  // failure) when Connect fails. Requests and waits are cleared after it.
  FennickDrive *Connected(IProtocolAuth *auth = nullptr);
  // A new object with the recording sleeper, not connected.
  FennickDrive *Fresh();
  std::vector<int> Sleeps();
  // Requests whose method matches ("*" any) and path begins with prefix.
  std::vector<FakeRequest> Requests(const std::string &method, const std::string &prefix);
  void ClearRequests();
  // Upload of bytes as name into parent; record in/out.
  int UploadText(const std::string &parent, const std::string &name, const std::string &bytes,
                 _FS_FILE_V2 *record, char **extra = nullptr);
  // Read of [offset, offset + length) of the record (its data in the handle).
  int ReadRecord(const _FS_FILE_V2 &record, uint64_t offset, uint64_t length, std::string *bytes,
                 int *sinkCalls = nullptr);

  FennickPeers &peers = Peers();
  FakeFennick &drive = peers.drive;
  RecordingManager manager;
  MemoryLogger log{LOG_WARNING | LOG_ERROR | LOG_CRITICAL};
  FennickDrive *object = nullptr;

 private:
  std::mutex sleepMutex;
  std::vector<int> sleeps;
};
