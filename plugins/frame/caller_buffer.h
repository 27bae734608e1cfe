#pragma once
// The caller-buffer rules of the cloud plug-ins. A text is written only when
// it and its NUL fit in *len bytes: then the first *len bytes are cleared,
// the text and its NUL copied, *len = text length, result 0. Otherwise result
// 3 (INSUFFICIENT_BUFFER) and nothing written; rule A leaves *len as it was
// (GetAuthFields, GetDisplayName, GetCredential, GetRootId), rule B sets it
// to the text length + 1 (GetOptFields). A null buf or len gives 4.
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

enum class BufferRule { KeepLength, NeedLength };

template <typename Len>
int CopyTextToBuffer(const std::string &text, char *buf, Len *len, BufferRule rule) {
  if (!buf || !len) return 4;  // INVALID_PARAMETER
  const uint64_t need = static_cast<uint64_t>(text.size()) + 1;
  bool fits;
  if constexpr (std::is_signed_v<Len>)
    fits = *len >= 0 && static_cast<uint64_t>(*len) >= need;
  else
    fits = static_cast<uint64_t>(*len) >= need;
  if (!fits) {
    if (rule == BufferRule::NeedLength) *len = static_cast<Len>(need);
    return 3;  // INSUFFICIENT_BUFFER
  }
  memset(buf, 0, static_cast<size_t>(*len));
  memcpy(buf, text.data(), text.size());
  *len = static_cast<Len>(text.size());
  return 0;
}
