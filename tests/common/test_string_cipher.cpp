/*
 * Checks EncryptString and DecryptString, which take a key pointer and its length and give or read
 * Base64 text. Empty input gives empty output, cipher text comes in whole 16-byte blocks, and the
 * zero padding added on encrypt is still there after decrypt. A cut cipher text decrypts to its
 * complete blocks only, and a bad key length throws. One block of a known-answer vector must match
 * both the expected bytes and the output of openssl's AES-256 ECB without padding.
 */
#include <gtest/gtest.h>

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>

#include <cstdio>
#include <string>

#include "common/string_cipher.h"

namespace {

const char kKey[33] = "0123456789abcdef0123456789ABCDEF";

std::string Base64Decode(const std::string &text) {
  std::string out;
  CryptoPP::StringSource(text, true, new CryptoPP::Base64Decoder(new CryptoPP::StringSink(out)));
  return out;
}

// Collects the whole standard output of a shell command, or an empty string when popen fails, and
// strips trailing line ends so the result compares directly with Base64 text.
std::string RunCommand(const std::string &command) {
  std::string out;
  FILE *p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[256];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

}  // namespace

TEST(StringCipher, BlockSizesAndBase64Lengths) {
  EXPECT_EQ(EncryptString(kKey, 32, ""), "");
  EXPECT_EQ(DecryptString(kKey, 32, ""), "");
  const std::string sixteen = EncryptString(kKey, 32, "0123456789abcdef");
  // Sixteen plain bytes stay one block: 16 raw bytes need six Base64 groups of four, 24
  // characters, and the last two are padding.
  EXPECT_EQ(sixteen.size(), 24u);
  EXPECT_EQ(sixteen.substr(22), "==");
  // Seventeen bytes spill into a second block: 32 raw bytes take eleven groups, 44 characters.
  EXPECT_EQ(EncryptString(kKey, 32, "0123456789abcdefg").size(), 44u);
  EXPECT_EQ(sixteen.find('\n'), std::string::npos);
}

TEST(StringCipher, ZeroPaddingStaysOnDecrypt) {
  const std::string back = DecryptString(kKey, 32, EncryptString(kKey, 32, "hello"));
  EXPECT_EQ(back, std::string("hello") + std::string(11, '\0'));
  const std::string exact = "exactly16bytes!!";
  EXPECT_EQ(DecryptString(kKey, 32, EncryptString(kKey, 32, exact)), exact);
}

TEST(StringCipher, BrokenCipherTextGivesCompleteBlocksOnly) {
  EXPECT_EQ(DecryptString(kKey, 32, "AAAAAAAAAAAAAA=="), "") << "10 bytes: no complete block";
  const std::string two = EncryptString(kKey, 32, "0123456789abcdef0123");
  std::string raw = Base64Decode(two);
  raw.resize(20);  // one whole block and four stray bytes
  std::string cut;
  CryptoPP::StringSource(raw, true,
                         new CryptoPP::Base64Encoder(new CryptoPP::StringSink(cut), false));
  EXPECT_EQ(DecryptString(kKey, 32, cut), "0123456789abcdef")
      << "the whole block before the short one is kept";
}

TEST(StringCipher, BadKeyLengthThrowsToCaller) {
  EXPECT_ANY_THROW(EncryptString(kKey, 7, "x"));
}

TEST(StringCipher, Fips197KnownAnswerMatchesOpenssl) {
  // AES-256 example vector: key 00..1f, plain 00112233..ff.
  std::string key, plain;
  for (int i = 0; i < 32; ++i) key.push_back(static_cast<char>(i));
  for (int i = 0; i < 16; ++i) plain.push_back(static_cast<char>(i * 0x11));
  const std::string cipher = Base64Decode(EncryptString(key.data(), 32, plain));
  static const unsigned char kExpected[16] = {0x8e, 0xa2, 0xb7, 0xca, 0x51, 0x67, 0x45, 0xbf,
                                              0xea, 0xfc, 0x49, 0x90, 0x4b, 0x49, 0x60, 0x89};
  EXPECT_EQ(cipher, std::string(reinterpret_cast<const char *>(kExpected), 16));

  // openssl base64 -A prints on one line, so its output and EncryptString's can be compared
  // directly.
  const std::string viaOpenssl = RunCommand(
      "printf '\\000\\021\\042\\063\\104\\125\\146\\167\\210\\231\\252\\273\\314\\335\\356\\377' | "
      "openssl enc -aes-256-ecb -nopad "
      "-K 000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f | openssl base64 -A");
  EXPECT_EQ(EncryptString(key.data(), 32, plain), viaOpenssl);
}
