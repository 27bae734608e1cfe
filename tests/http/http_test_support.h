#pragma once
// Small helpers shared by the HTTP request tests.
#include <chrono>
#include <string>

#include "common/http/curl_impl.h"

// A caller's write callback: appends everything to the std::string.
inline size_t AppendToString(char *data, size_t size, size_t count, void *sink) {
  static_cast<std::string *>(sink)->append(data, size * count);
  return size * count;
}

// A body of `size` bytes that is not all one value, with zero bytes in it.
inline std::string PatternBody(size_t size) {
  std::string body(size, '\0');
  for (size_t i = 0; i < size; ++i) body[i] = static_cast<char>((i * 31 + i / 7) & 0xFF);
  return body;
}

inline double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Proxy settings for the test proxy on 127.0.0.1.
inline CURLProxy LoopbackProxy(int type, int port, const std::string &user,
                               const std::string &password) {
  CURLProxy settings;
  settings.type = type;
  settings.host = "127.0.0.1";
  settings.port = port;
  settings.user = user;
  settings.password = password;
  return settings;
}
