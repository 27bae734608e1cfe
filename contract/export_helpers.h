#pragma once
// Pieces every plug-in's exports share.
#include <cstdlib>
#include <cstring>
#include <new>

#include "contract/protocol.h"

// GetProtocol: a new T(manager) in *out; false (and *out untouched) on any failure.
template <typename T>
bool NewProtocolObject(IProtocolManager *manager, IProtocol_V2 **out) {
  try {
    if (!out) return false;
    *out = new T(manager);
    return true;
  } catch (...) {
    return false;
  }
}

// GetSupportProtocol: a heap copy of the id text, also stored in *out; FreeP frees it.
inline char *CopyProtocolIds(const char *ids, char **out) {
  char *copy = strdup(ids);
  if (out) *out = copy;
  return copy;
}
