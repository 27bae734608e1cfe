#pragma once
// AES in ECB mode with zero padding, Base64 without line breaks. The format is
// what stored sign-ins and device ids were written in: it stays byte for byte.
#include <cryptopp/aes.h>
#include <cryptopp/modes.h>

#include <string>

std::string AesEncryptToBase64(CryptoPP::ECB_Mode<CryptoPP::AES>::Encryption &cipher,
                               const std::string &plain);
std::string AesDecryptFromBase64(CryptoPP::ECB_Mode<CryptoPP::AES>::Decryption &cipher,
                                 const std::string &base64);

// Keying with a length AES refuses (not 16, 24 or 32) throws the cipher
// library's exception; failures inside the pipeline return what was written.
std::string EncryptString(const char *key, int keyLength, const std::string &plain);
// Trailing zero bytes of the last block stay in the result.
std::string DecryptString(const char *key, int keyLength, const std::string &base64);
