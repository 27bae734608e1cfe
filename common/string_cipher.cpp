/*
 * Runs Crypto++ pipelines: the input string flows through the cipher filter and a Base64 encoder
 * or decoder into the output string. Encryption pads the last block with zeros, and decryption
 * strips nothing. The keyed helpers build a fresh ECB cipher from the raw key bytes on each call.
 */
#include "common/string_cipher.h"

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>

using CryptoPP::StreamTransformationFilter;

std::string AesEncryptToBase64(CryptoPP::ECB_Mode<CryptoPP::AES>::Encryption &cipher,
                               const std::string &plain) {
  std::string out;
  // Empty input returns "" at once.
  if (plain.empty()) return out;
  try {
    // The pipeline owns the filters handed to it; a throw is swallowed, so out keeps whatever
    // reached the sink.
    CryptoPP::StringSource source(
        plain, true,
        new StreamTransformationFilter(
            cipher, new CryptoPP::Base64Encoder(new CryptoPP::StringSink(out), false),
            StreamTransformationFilter::ZEROS_PADDING));
  } catch (...) {
  }
  return out;
}

std::string AesDecryptFromBase64(CryptoPP::ECB_Mode<CryptoPP::AES>::Decryption &cipher,
                                 const std::string &base64) {
  std::string out;
  // Base64 decoding comes first, then decryption; a throw leaves out with what was written before
  // it.
  try {
    CryptoPP::StringSource source(
        base64, true,
        new CryptoPP::Base64Decoder(new StreamTransformationFilter(
            cipher, new CryptoPP::StringSink(out), StreamTransformationFilter::NO_PADDING)));
  } catch (...) {
  }
  return out;
}

std::string EncryptString(const char *key, int keyLength, const std::string &plain) {
  // A new keyed cipher on each call, so no state carries over between calls.
  CryptoPP::ECB_Mode<CryptoPP::AES>::Encryption cipher(
      reinterpret_cast<const CryptoPP::byte *>(key), static_cast<size_t>(keyLength));
  return AesEncryptToBase64(cipher, plain);
}

std::string DecryptString(const char *key, int keyLength, const std::string &base64) {
  CryptoPP::ECB_Mode<CryptoPP::AES>::Decryption cipher(
      reinterpret_cast<const CryptoPP::byte *>(key), static_cast<size_t>(keyLength));
  return AesDecryptFromBase64(cipher, base64);
}
