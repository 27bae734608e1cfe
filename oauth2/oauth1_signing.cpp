/*
 * Builds the pieces of OAuth 1.0a signing: the base string and Authorization header text from one
 * name-ordered table, HMAC-SHA1 signatures in Base64, and nonces. A nonce is itself a signature of
 * seeded random text, so it depends only on the key and the low 32 bits of the ticks, which lets
 * tests fix it with a chosen tick source.
 */
#include "oauth2/oauth1_signing.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <chrono>
#include <random>
#include <vector>

#include "common/aerror.h"
#include "common/http/curl_impl.h"

std::string Base64Encode(const std::string &bytes) {
  // EVP_EncodeBlock writes 4 characters for each started 3-byte group plus a terminating zero: a
  // 20-byte digest needs 4*7+1 = 29 bytes, and 28 characters are returned.
  std::vector<unsigned char> out(4 * ((bytes.size() + 2) / 3) + 1);
  const int length = EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char *>(bytes.data()),
                                     static_cast<int>(bytes.size()));
  return std::string(reinterpret_cast<const char *>(out.data()), static_cast<size_t>(length));
}

std::string OAuth1Sign(const std::string &key, const std::string &message) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()),
            reinterpret_cast<const unsigned char *>(message.data()), message.size(), digest, &length))
    throw FAILED;
  return Base64Encode(std::string(reinterpret_cast<const char *>(digest), length));
}

std::string MakeNonce(const std::string &key, uint64_t ticks) {
  static const char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  // Equal ticks give an equal nonce; the range 0-61 covers the 62 alphabet characters and never
  // reaches the terminating zero.
  std::mt19937 generator(static_cast<uint32_t>(ticks & 0xFFFFFFFFu));
  std::uniform_int_distribution<int> pick(0, 61);
  std::string text(128, ' ');
  for (char &c : text) c = kAlphabet[pick(generator)];
  return OAuth1Sign(key, text);
}

uint64_t NonceTicks() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count() /
                               100);
}

std::string OAuth1BaseString(const std::string &url, const std::map<std::string, std::string> &args,
                             const CURLImpl &escaper) {
  std::string parameters;
  for (const auto &arg : args) {
    if (!parameters.empty()) parameters += '&';
    parameters += arg.first + "=" + escaper.Escape(arg.second.c_str());
  }
  // The parameter text is escaped a second time, so a value "x y" becomes a=x%20y and then
  // a%3Dx%2520y in the base string.
  return "GET&" + escaper.Escape(url.c_str()) + "&" + escaper.Escape(parameters.c_str());
}

std::string OAuth1Header(const std::map<std::string, std::string> &args, const CURLImpl &escaper) {
  std::string header = "OAuth ";
  bool first = true;
  for (const auto &arg : args) {
    if (!first) header += ',';
    first = false;
    header += arg.first + "=\"" + escaper.Escape(arg.second.c_str()) + "\"";
  }
  return header;
}
