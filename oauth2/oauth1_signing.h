#pragma once
// The pieces of OAuth 1.0a request signing with HMAC-SHA1. Escaping is
// libcurl's (every byte but ASCII letters, digits and "-._~" becomes %XX),
// through the request object given.
#include <cstdint>
#include <map>
#include <string>

class CURLImpl;

// Standard Base64 (RFC 4648 alphabet with "=" padding) of the bytes.
std::string Base64Encode(const std::string &bytes);
// Base64 of HMAC-SHA1(key, message): 28 characters ending in "=".
std::string OAuth1Sign(const std::string &key, const std::string &message);
// 128 characters drawn uniformly from [0-9A-Za-z] by an mt19937 seeded with
// the low 32 bits of `ticks` (100-nanosecond units), signed with the key.
std::string MakeNonce(const std::string &key, uint64_t ticks);
// The current time in 100-nanosecond ticks, for MakeNonce.
uint64_t NonceTicks();
// "GET&" escaped url "&" escaped parameter text, where the parameter text is
// every entry as name=escaped value in name order, joined by "&".
std::string OAuth1BaseString(const std::string &url, const std::map<std::string, std::string> &args,
                             const CURLImpl &escaper);
// "OAuth " and every entry as name="escaped value", joined by ",".
std::string OAuth1Header(const std::map<std::string, std::string> &args, const CURLImpl &escaper);
