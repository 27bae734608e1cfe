#pragma once
// ProtocolManagerExt: a ProtocolManager that keeps the values a protocol
// object stores (such as "pid"), for a set-up dialog's storage side; they
// become the side's "conf" object when the profile is saved.
#include <map>
#include <string>

#include "common/json_object.h"
#include "core/plugins/protocol_manager.h"

class ProtocolManagerExt : public ProtocolManager {
 public:
  ProtocolManagerExt() = default;
  ~ProtocolManagerExt() override = default;

  // Stores value under key, replacing an older one; pid is ignored (one
  // manager serves one object): 0; 4 for a null key. A Connect's failure
  // reason (kLastErrorKey) is kept apart: it never becomes part of "conf";
  // a listing's leftover report (kLeftoverFolderKey, kLeftoverNoteKey) is
  // dropped. Any thread.
  int SetValue(const char *pid, const char *key, const char *value) override;
  // The reason the object gave for its last failed Connect ("" when none),
  // and forgets it; secrets masked (hide_secrets.h). Any thread.
  std::string TakeLastError();
  // Copies the value with its zero: 0 and *len = its length; 1 when the key
  // is absent (buf untouched); 3 when it does not fit (nothing written). Any thread.
  int GetValue(const char *pid, const char *key, char *buf, int *len) override;
  // One string member per stored key, in key order. Any thread.
  JsonObject ToJson() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string> values_;
  std::string lastError_;
};
