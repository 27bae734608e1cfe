#include "core/plugins/protocol_manager_ext.h"

#include <cstring>

#include "common/aerror.h"
#include "common/http/hide_secrets.h"
#include "contract/protocol.h"

std::string ProtocolManagerExt::TakeLastError() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string text;
  text.swap(lastError_);
  // Shown in a box: no secret the plug-in quoted is.
  return HideSecrets(text);
}

int ProtocolManagerExt::SetValue(const char *, const char *key, const char *value) {
  try {
    if (!key) return INVALID_PARAMETER;
    // A listing's report of a leftover concerns runs only: a dialog's
    // folder picker lists folders too, and the report never reaches "conf".
    if (std::strcmp(key, kLeftoverFolderKey) == 0 || std::strcmp(key, kLeftoverNoteKey) == 0 ||
        std::strcmp(key, kLeftoverRefusedKey) == 0 || std::strcmp(key, kLeftoverIncompleteKey) == 0)
      return SUCCESS;
    std::lock_guard<std::mutex> lock(mutex_);
    (std::strcmp(key, kLastErrorKey) == 0 ? lastError_ : values_[key]) = value ? value : "";
    return SUCCESS;
  } catch (...) {
    return FAILED;
  }
}

int ProtocolManagerExt::GetValue(const char *, const char *key, char *buf, int *len) {
  try {
    if (!key) return FAILED;
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = values_.find(key);
    if (found == values_.end()) return FAILED;
    return CopyToCallerBuffer(found->second, buf, len);
  } catch (...) {
    return FAILED;
  }
}

JsonObject ProtocolManagerExt::ToJson() const {
  JsonObject json;
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto &[key, value] : values_) json.Set(key.c_str(), value);
  return json;
}
