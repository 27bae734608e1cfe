/*
 * Implements the host-side doubles that a conformance case hands to a plug-in and then inspects: a
 * manager that records names and values, a listing sink, byte sinks and sources, token services
 * and progress handles, plus deterministic test data and its FNV-1a digests. Every recording
 * double guards its state with its own mutex, so a plug-in may call it from any thread while the
 * test reads copies through the accessors. Generated data is a pure function of the offset, so
 * GeneratedSource, GeneratedByte and GeneratedDigest agree on any file size without keeping the
 * bytes.
 */
#include "tests/kit/conformance/contract_doubles.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

int RecordingManager::SetName(const char *identity, char *buf, int *len) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The call is recorded before any check, so a call with a null buffer or length still appears in
  // NameCalls.
  names_.push_back({identity ? identity : "", buf != nullptr, len ? *len : -1});
  if (!buf || !len) return 0;
  // The id is 38 characters plus its terminator, so 39 is the least that fits; *len is not changed
  // either way.
  if (*len < 39) return 3;
  // Static, so ids stay distinct across managers, while the second field counts this manager's
  // calls; e.g. the process's first call, when it is this manager's first, gives
  // "{51f00000-0000-4000-8000-000000000001}".
  static std::atomic<unsigned> counter{0};
  char id[40];
  snprintf(id, sizeof id, "{%08x-0000-4000-8000-%012x}", 0x51f00000u + counter.fetch_add(1),
           static_cast<unsigned>(names_.size()));
  memcpy(buf, id, 39);
  ids_.push_back(id);
  return 0;
}

int RecordingManager::SetValue(const char *pid, const char *key, const char *value) {
  std::lock_guard<std::mutex> lock(mutex_);
  values_[{pid ? pid : "", key ? key : ""}] = value ? value : "";
  // Keyed by key alone, so LastSet tells which pid most recently set a key, even when several pids
  // use it.
  last_[key ? key : ""] = {pid ? pid : "", value ? value : ""};
  return 0;
}

int RecordingManager::GetValue(const char *pid, const char *key, char *buf, int *len) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = values_.find({pid ? pid : "", key ? key : ""});
  if (it == values_.end()) return 1;
  return CopyToCallerBuffer(it->second, buf, len);
}

std::vector<RecordingManager::NameCall> RecordingManager::NameCalls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return names_;
}

std::vector<std::string> RecordingManager::IssuedIds() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ids_;
}

std::string RecordingManager::Value(const std::string &pid, const std::string &key,
                                    bool *found) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = values_.find({pid, key});
  if (found) *found = it != values_.end();
  return it == values_.end() ? std::string() : it->second;
}

bool RecordingManager::LastSet(const std::string &key, std::string *pid,
                               std::string *value) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = last_.find(key);
  if (it == last_.end()) return false;
  if (pid) *pid = it->second.first;
  if (value) *value = it->second.second;
  return true;
}

void RecordingFileList::Add(const _FS_FILE_V2 *entry) {
  if (!entry) return;
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.push_back(*entry);
}

std::vector<_FS_FILE_V2> RecordingFileList::Entries() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_;
}

// The pointer is into the stored vector; a later Add may reallocate it.
const _FS_FILE_V2 *RecordingFileList::Find(const std::string &filename) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto &e : entries_)
    if (e.filename == filename) return &e;
  return nullptr;
}

size_t RecordingFileList::Count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.size();
}

int BufferSink::OnData(uint64_t offset, const void *data, uint32_t len, uint32_t *written) {
  ++calls_;
  std::lock_guard<std::mutex> lock(mutex_);
  // next_ is reset to this chunk's end even after a fault, so each chunk is compared with the one
  // before it: (0,10), (10,5), (20,4) marks only the third.
  if (offset != next_) outOfOrder_ = true;
  if (data && len) bytes_.append(static_cast<const char *>(data), len);
  next_ = offset + len;
  if (written) *written = len;
  return 0;
}

std::string BufferSink::Bytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return bytes_;
}

void WholeFileSink::OnFileLength(uint64_t length) {
  std::lock_guard<std::mutex> lock(mutex_);
  told_.push_back(length);
}

std::vector<uint64_t> WholeFileSink::Told() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return told_;
}

int BufferSource::Read(_CACHE_READ *request) {
  // Taken before the null check, so a null request still uses up a request number for
  // FailAtRequest.
  const int call = calls_++;
  if (!request) return 8;
  std::lock_guard<std::mutex> lock(mutex_);
  request->count = 0;
  // Returns before delivered_ moves, so a retry at the same offset gets the bytes the failed
  // request would have had.
  if (call == failAt_) return 8;
  if (request->offset != delivered_) {
    outOfOrder_ = true;
    return 8;
  }
  const uint64_t left = bytes_.size() - delivered_;
  // At the end n is 0: the call returns 0 with count 0, and a null buffer is allowed only then.
  const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(left, request->capacity));
  if (n) {
    if (!request->buffer) return 8;
    memcpy(request->buffer, bytes_.data() + delivered_, n);
  }
  delivered_ += n;
  request->count = n;
  return 0;
}

char *HeldTokens::ValidateCredentials(IProtocol_V2 *requester, const char *request) {
  bool refusing = false;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    ++calls_;
    // Wakes WaitForCalls, which counts a call as soon as it arrives, before it is held.
    changed_.notify_all();
    changed_.wait(lock, [&] { return !holding_; });
    // Read after the hold ends, so a Refuse made while a call waits applies to it.
    refusing = refusing_;
  }
  // The inner service runs outside the lock, so Release, Calls and other callers are not blocked
  // by it.
  return refusing ? nullptr : inner_.ValidateCredentials(requester, request);
}

void HeldTokens::Hold() {
  std::lock_guard<std::mutex> lock(mutex_);
  holding_ = true;
}

void HeldTokens::Release() {
  std::lock_guard<std::mutex> lock(mutex_);
  holding_ = false;
  changed_.notify_all();
}

void HeldTokens::Refuse(bool refuse) {
  std::lock_guard<std::mutex> lock(mutex_);
  refusing_ = refuse;
}

void HeldTokens::WaitForCalls(int n) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return calls_ >= n; });
}

int HeldTokens::Calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

TokenAuth::TokenAuth(const std::string &accessToken)
    : document_("{\"results\":{\"access_token\":\"" + accessToken + "\",\"token_type\":\"bearer\"}}") {}

char *TokenAuth::ValidateCredentials(IProtocol_V2 *, const char *request) {
  std::lock_guard<std::mutex> lock(mutex_);
  requests_.push_back(request ? request : "");
  // A document of kTokenBufferSize bytes or more is refused: the calloc'd zeros after it are its
  // terminator.
  if (refuse_ || document_.size() >= kTokenBufferSize) return nullptr;
  char *block = static_cast<char *>(calloc(kTokenBufferSize, 1));
  if (!block) return nullptr;
  memcpy(block, document_.data(), document_.size());
  ++outstanding_;
  return block;
}

void TokenAuth::FreeMem(char *p) {
  if (!p) return;
  // Counts down without the mutex; outstanding_ is atomic, so FreeMem may race with
  // ValidateCredentials.
  --outstanding_;
  free(p);
}

void TokenAuth::SetDocument(const std::string &json) {
  std::lock_guard<std::mutex> lock(mutex_);
  document_ = json;
}

void TokenAuth::SetRefuse(bool refuse) {
  std::lock_guard<std::mutex> lock(mutex_);
  refuse_ = refuse;
}

std::vector<std::string> TokenAuth::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

int ProgressLog::Callback(uint64_t total, uint64_t done, double, void *user) {
  auto *log = static_cast<ProgressLog *>(user);
  // Returns 0 either way; a handle whose user is not a ProgressLog must not use this callback.
  if (!log) return 0;
  std::lock_guard<std::mutex> lock(log->mutex);
  log->calls.emplace_back(total, done);
  return 0;
}

std::vector<std::pair<uint64_t, uint64_t>> ProgressLog::Calls() {
  std::lock_guard<std::mutex> lock(mutex);
  return calls;
}

std::shared_ptr<_FS_HANDLE> MakeHandle(int32_t state, ProgressLog *log) {
  auto handle = std::make_shared<_FS_HANDLE>();
  handle->state = state;
  // Without a log, progress and user stay as make_shared value-initialised them.
  if (log) {
    handle->progress = &ProgressLog::Callback;
    handle->user = log;
  }
  return handle;
}

std::string PatternBytes(size_t size, unsigned seed) {
  // std::mt19937 is fully specified by the standard, so a seed gives the same bytes on every
  // platform.
  std::mt19937 gen(seed);
  std::string out(size, '\0');
  for (auto &c : out) c = static_cast<char>(gen() & 0xFF);
  return out;
}

uint8_t GeneratedByte(uint64_t offset) {
  // Differs within every few bytes and has no period of a power of two.
  return static_cast<uint8_t>((offset * 2654435761ULL) >> 13 ^ (offset / 251));
}

uint64_t Fnv1a(uint64_t hash, const void *data, size_t size) {
  const auto *bytes = static_cast<const unsigned char *>(data);
  // Byte by byte, so hashing a buffer in pieces, each continued from the last hash, equals hashing
  // it at once.
  for (size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 1099511628211ULL;
  return hash;
}

uint64_t GeneratedDigest(uint64_t size) {
  // A size of 0 gives kFnvStart unchanged.
  uint64_t hash = kFnvStart;
  // 64 KiB on the stack, reused, so a digest of any size needs no heap memory.
  unsigned char block[65536];
  for (uint64_t at = 0; at < size;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(sizeof(block), size - at));
    for (size_t i = 0; i < n; ++i) block[i] = GeneratedByte(at + i);
    hash = Fnv1a(hash, block, n);
    at += n;
  }
  return hash;
}

int GeneratedSource::Read(_CACHE_READ *request) {
  if (!request) return 8;
  request->count = 0;
  // A wrong offset fails without moving delivered_, so the next request must still ask for the
  // first undelivered byte.
  if (request->offset != delivered_.load()) {
    outOfOrder_ = true;
    return 8;
  }
  // request->offset equals delivered_ here; past the end n is 0 and the call returns 0 with count
  // 0.
  const uint64_t left = size_ - request->offset;
  const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(left, request->capacity));
  if (n && !request->buffer) return 8;
  auto *out = static_cast<unsigned char *>(request->buffer);
  for (uint32_t i = 0; i < n; ++i) out[i] = GeneratedByte(request->offset + i);
  delivered_ += n;
  request->count = n;
  return 0;
}

const std::vector<std::string> &UnsafeItemIds() {
  static const std::vector<std::string> ids = {"a/b", "a?b", "a#b", "a%2Fb", "a\"b", "a'b",
                                               "a\\b", "a b", "a\tb", "a\x7f", ""};
  return ids;
}

std::string OtherCapitals(const std::string &key) {
  std::string out = key;
  bool upper = true;
  for (auto &c : out) {
    // Non-letters are kept and do not flip the case, so "allow_move" becomes "AlLoW_mOvE".
    if (!isalpha(static_cast<unsigned char>(c))) continue;
    c = static_cast<char>(upper ? toupper(static_cast<unsigned char>(c))
                                : tolower(static_cast<unsigned char>(c)));
    upper = !upper;
  }
  return out;
}
