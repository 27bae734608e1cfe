#pragma once
// Host-side stand-ins for the contract's sinks and services, for tests that
// drive a plug-in directly: each records what the plug-in did and accepts
// calls from any thread.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "contract/protocol.h"

// IProtocolManager that records SetName/SetValue and answers GetValue.
class RecordingManager final : public IProtocolManager {
 public:
  struct NameCall {
    std::string identity;
    bool hadBuffer;
    int length;  // *len on entry, -1 when null
  };

  // Keeps the identity; writes a fresh {uuid} when buf and len are given: 3
  // when *len < 39, else 0.
  int SetName(const char *identity, char *buf, int *len) override;
  // Records the value under (pid, key): 0.
  int SetValue(const char *pid, const char *key, const char *value) override;
  // Copies the stored text: 0; 1 when absent; 3 when it does not fit.
  int GetValue(const char *pid, const char *key, char *buf, int *len) override;

  std::vector<NameCall> NameCalls() const;
  // The instance ids handed out by SetName, in order.
  std::vector<std::string> IssuedIds() const;
  // The stored value, or "" (found = false) when absent.
  std::string Value(const std::string &pid, const std::string &key, bool *found = nullptr) const;
  // The (pid, value) of the latest SetValue of `key`; false when there was none.
  bool LastSet(const std::string &key, std::string *pid, std::string *value) const;

 private:
  mutable std::mutex mutex_;
  std::vector<NameCall> names_;
  std::vector<std::string> ids_;
  std::map<std::pair<std::string, std::string>, std::string> values_;
  std::map<std::string, std::pair<std::string, std::string>> last_;  // key -> (pid, value)
};

// IFileList that copies every entry.
class RecordingFileList final : public IFileList {
 public:
  void Add(const _FS_FILE_V2 *entry) override;
  std::vector<_FS_FILE_V2> Entries() const;
  // The entry named `filename`, or null.
  const _FS_FILE_V2 *Find(const std::string &filename) const;
  size_t Count() const;

 private:
  mutable std::mutex mutex_;
  std::vector<_FS_FILE_V2> entries_;
};

// IFetchCallback that collects the bytes and checks that chunks come in
// order from the first offset it sees.
class BufferSink final : public IFetchCallback {
 public:
  explicit BufferSink(uint64_t firstOffset = 0) : next_(firstOffset) {}
  // Appends the chunk; records an order fault when offset is not the next one.
  int OnData(uint64_t offset, const void *data, uint32_t len, uint32_t *written) override;

  std::string Bytes() const;
  int Calls() const { return calls_; }
  bool OutOfOrder() const { return outOfOrder_; }

 private:
  mutable std::mutex mutex_;
  std::string bytes_;
  uint64_t next_;
  std::atomic<int> calls_{0};
  std::atomic<bool> outOfOrder_{false};
};

// The host's side of a whole-file read (IWholeFileSink): a BufferSink that
// also keeps every length the plug-in tells.
class WholeFileSink final : public IFetchCallback, public IWholeFileSink {
 public:
  int OnData(uint64_t offset, const void *data, uint32_t len, uint32_t *written) override {
    return bytes_.OnData(offset, data, len, written);
  }
  void OnFileLength(uint64_t length) override;

  std::string Bytes() const { return bytes_.Bytes(); }
  bool OutOfOrder() const { return bytes_.OutOfOrder(); }
  // The lengths told, in order.
  std::vector<uint64_t> Told() const;

 private:
  BufferSink bytes_;
  mutable std::mutex mutex_;
  std::vector<uint64_t> told_;
};

// ICacheIO that serves a fixed text, optionally failing at one request.
class BufferSource final : public ICacheIO {
 public:
  explicit BufferSource(std::string bytes) : bytes_(std::move(bytes)) {}
  // Serves the next bytes; 8 on a wrong offset, a null request, or the
  // failing request.
  int Read(_CACHE_READ *request) override;
  int Write(_CACHE_READ *) override { return 6; }

  // The n-th Read (0-based) returns 8 without bytes.
  void FailAtRequest(int n) { failAt_ = n; }
  int Calls() const { return calls_; }
  bool OutOfOrder() const { return outOfOrder_; }
  uint64_t Delivered() const { return delivered_; }

 private:
  std::mutex mutex_;
  std::string bytes_;
  uint64_t delivered_ = 0;
  int failAt_ = -1;
  std::atomic<int> calls_{0};
  std::atomic<bool> outOfOrder_{false};
};

// IProtocolAuth as the host gives it: each ValidateCredentials answers a
// fresh 65536-byte heap buffer holding the token document (null when told to
// refuse); FreeMem frees it. Records every request. Any thread.
class TokenAuth final : public IProtocolAuth {
 public:
  // A document {"results":{"access_token": token}}.
  explicit TokenAuth(const std::string &accessToken = "conformance-token");
  char *ValidateCredentials(IProtocol_V2 *requester, const char *request) override;
  void FreeMem(char *p) override;

  void SetDocument(const std::string &json);  // what later calls answer
  void SetRefuse(bool refuse);                // null answers from now on
  std::vector<std::string> Requests() const;
  int Outstanding() const { return outstanding_; }  // answered and not yet freed

 private:
  mutable std::mutex mutex_;
  std::string document_;
  bool refuse_ = false;
  std::vector<std::string> requests_;
  std::atomic<int> outstanding_{0};
};

// A token service in front of another (`inner`) that, while holding, keeps
// each call waiting until Release: a refresh that runs as long as a test
// wants, as a silent token service makes it. Then it answers as `inner`
// does, or nothing while refusing. Counts the calls.
class HeldTokens final : public IProtocolAuth {
 public:
  explicit HeldTokens(IProtocolAuth &inner) : inner_(inner) {}
  char *ValidateCredentials(IProtocol_V2 *requester, const char *request) override;
  void FreeMem(char *p) override { inner_.FreeMem(p); }

  void Hold();     // calls from now on wait
  void Release();  // every waiting call (and every later one) goes on
  void Refuse(bool refuse);
  // Waits until `n` calls have come (and are held or answered).
  void WaitForCalls(int n);
  int Calls() const;

 private:
  IProtocolAuth &inner_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool holding_ = false;
  bool refusing_ = false;
  int calls_ = 0;
};

// Records the progress calls of one transfer handle.
struct ProgressLog {
  std::mutex mutex;
  std::vector<std::pair<uint64_t, uint64_t>> calls;  // (total, done)

  static int Callback(uint64_t total, uint64_t done, double speed, void *user);
  std::vector<std::pair<uint64_t, uint64_t>> Calls();
};

// A transfer handle in `state` whose progress goes to `log` (may be null).
std::shared_ptr<_FS_HANDLE> MakeHandle(int32_t state, ProgressLog *log = nullptr);

// Test data that differs at every offset within a few bytes.
std::string PatternBytes(size_t size, unsigned seed);

// Bytes computed from their offset, for files too large to keep in a test:
// GeneratedByte(i) is byte i of every generated file.
uint8_t GeneratedByte(uint64_t offset);
// FNV-1a 64 of bytes, continued from `hash` (start with kFnvStart).
constexpr uint64_t kFnvStart = 14695981039346656037ULL;
uint64_t Fnv1a(uint64_t hash, const void *data, size_t size);
// FNV-1a 64 of the first `size` generated bytes.
uint64_t GeneratedDigest(uint64_t size);

// An upload source of `size` generated bytes that keeps none of them. A
// request whose offset is not the next byte (a byte asked twice, or one
// skipped) fails and is counted as out of order.
class GeneratedSource final : public ICacheIO {
 public:
  explicit GeneratedSource(uint64_t size) : size_(size) {}
  int Read(_CACHE_READ *request) override;
  int Write(_CACHE_READ *) override { return 6; }

  uint64_t Delivered() const { return delivered_; }
  bool OutOfOrder() const { return outOfOrder_; }

 private:
  const uint64_t size_;
  std::atomic<uint64_t> delivered_{0};
  std::atomic<bool> outOfOrder_{false};
};

// Ids a plug-in whose ids go into URL paths unescaped must refuse before any
// request: "/", "?", "#", "%", quotes, a backslash, a blank, control bytes,
// and the empty id.
const std::vector<std::string> &UnsafeItemIds();

// Upper case of every other letter, lower of the rest: "pid" -> "PiD".
std::string OtherCapitals(const std::string &key);
