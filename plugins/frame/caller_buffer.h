#pragma once
// The caller-buffer rules of the cloud plug-ins. A text is written only when
// it and its NUL fit in *len bytes: then the first *len bytes are cleared,
// the text and its NUL copied, *len = text length, result 0. Otherwise result
// 3 (INSUFFICIENT_BUFFER) and nothing written; rule A leaves *len as it was
// (GetAuthFields, GetDisplayName, GetCredential, GetRootId), rule B sets it
// to the text length + 1 (GetOptFields). A null buf or len gives 4.
#include <cstring>
#include <string>

#include "contract/protocol.h"

enum class BufferRule { KeepLength, NeedLength };

template <typename Len>
int CopyTextToBuffer(const std::string &text, char *buf, Len *len, BufferRule rule) {
  if (!buf || !len) return 4;  // INVALID_PARAMETER
  const Len size = *len;
  const int result = CopyToCallerBuffer(text, buf, len);  // sets the needed length on 3
  if (result == 3 && rule == BufferRule::KeepLength) *len = size;
  if (result == 0) memset(buf + text.size() + 1, 0, static_cast<size_t>(size) - text.size() - 1);
  return result;
}
