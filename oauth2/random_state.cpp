/*
 * Turns 16 bytes from OpenSSL's RAND_bytes into 32 lowercase hex digits, high nibble first, so the
 * byte 0xa7 adds "a7".
 */
#include "oauth2/random_state.h"

#include <openssl/rand.h>

#include "common/aerror.h"

std::string RandomState() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw FAILED;
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned char byte : bytes) {
    text += kHex[byte >> 4];
    text += kHex[byte & 15];
  }
  return text;
}
