/*
 * Hashes a file's bytes with SHA-256 as they pass, either from libcurl's upload reads or from a
 * Read's blocks, and gives the digest at any point without ending the hash.
 */
#include "plugins/fennick/content_digest.h"

#include "plugins/frame/transfer_callbacks.h"

namespace {

// The digest of what `hash` took so far, leaving it as it is.
std::string Snapshot(const CryptoPP::SHA256 &hash) {
  // Final restarts the hash it runs on, so only a copy is finalised.
  CryptoPP::SHA256 copy(hash);
  std::string digest(copy.DigestSize(), '\0');
  copy.Final(reinterpret_cast<CryptoPP::byte *>(&digest[0]));
  return digest;
}

}  // namespace

size_t UploadDigest::Read(char *buffer, size_t size, size_t count, void *context) {
  auto *self = static_cast<UploadDigest *>(context);
  const size_t got = UploadReadCallback(buffer, size, count, self->ctx);
  if (got != CURL_READFUNC_ABORT && got > 0) self->hash.Update(reinterpret_cast<const CryptoPP::byte *>(buffer), got);
  return got;
}

std::string UploadDigest::Digest() const { return Snapshot(hash); }

int DownloadDigest::OnData(uint64_t offset, const void *data, uint32_t len, uint32_t *written) {
  // After one block arrives out of order, nothing more is hashed, yet every block is still
  // reported as written.
  if (offset != next) outOfOrder = true;
  if (!outOfOrder) {
    hash.Update(static_cast<const CryptoPP::byte *>(data), len);
    next += len;
  }
  if (written) *written = len;
  return 0;
}

std::string DownloadDigest::Digest() const { return Snapshot(hash); }
