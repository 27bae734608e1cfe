#pragma once
// The SHA-256 of a file's bytes as they go up or come down, so that an item
// can be told by what it holds: the upload side digests what libcurl takes
// from the host's pipe, the download side what a Read hands on.
//
//   UploadDigest up(&ctx);                        // around the frame's context
//   lease->PerformPut(UploadDigest::Read, &up, size);
//   std::string sent = up.Digest();
//
//   DownloadDigest down;
//   object->Read(id, 0, size, handle, &down, &extra);
//   bool same = down.Whole(size) && down.Digest() == sent;
//
// One thread at a time each.
#include <cryptopp/sha.h>

#include <cstdint>
#include <string>

#include "contract/host_services.h"

struct UploadReadContext;

class UploadDigest {
 public:
  explicit UploadDigest(UploadReadContext *ctx) : ctx(ctx) {}
  // libcurl read callback over the frame's UploadReadCallback; context =
  // this. Digests every byte it supplies.
  static size_t Read(char *buffer, size_t size, size_t count, void *context);
  // The digest of the bytes supplied so far (raw, 32 bytes); the digesting
  // goes on.
  std::string Digest() const;

 private:
  UploadReadContext *ctx;
  CryptoPP::SHA256 hash;
};

class DownloadDigest final : public IFetchCallback {
 public:
  // Takes the blocks in order from offset 0; a block out of order spoils it.
  int OnData(uint64_t offset, const void *data, uint32_t len, uint32_t *written) override;
  // True when exactly `size` bytes arrived in order.
  bool Whole(uint64_t size) const { return !outOfOrder && next == size; }
  std::string Digest() const;

 private:
  CryptoPP::SHA256 hash;
  uint64_t next = 0;
  bool outOfOrder = false;
};
