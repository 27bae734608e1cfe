#include "core/engine/profile_access.h"

#include "core/plugins/protocol.h"
#include "core/sync/protocol_item.h"
#include "core/sync/sync_object.h"

const JsonObject &ProfileSettings(const _SYNCOBJ &profile) { return profile.settings; }
JsonObject &MutableProfileSettings(_SYNCOBJ &profile) { return profile.settings; }
std::string ProfileGuid(const _SYNCOBJ &profile) { return profile.guid; }
std::string ProfileId(const _SYNCOBJ &profile) { return profile.id; }
ProtocolItem *ProfileSide(const _SYNCOBJ &profile, bool isSource) {
  return isSource ? profile.source : profile.target;
}

namespace {

bool ScalarText(const Json::Value &value, std::string *out) {
  if (value.isString() || value.isNumeric() || value.isBool()) {
    *out = value.asString();
    return true;
  }
  return false;
}

}  // namespace

std::string ReadText(const JsonObject &settings, const char *path) {
  try {
    if (!settings.Has(path)) return "";
    std::string text;
    return ScalarText(settings.Get(path).Node(), &text) ? text : "";
  } catch (...) {
    return "";
  }
}

std::map<std::string, std::string> ReadTextMembers(const JsonObject &settings, const char *path) {
  std::map<std::string, std::string> members;
  try {
    if (!settings.Has(path)) return members;
    const Json::Value &node = settings.Get(path).Node();
    if (!node.isObject()) return members;
    for (const std::string &name : node.getMemberNames()) {
      std::string text;
      if (ScalarText(node[name], &text)) members[name] = text;
    }
  } catch (...) {
  }
  return members;
}

int WorkerCountOf(const JsonObject &settings) {
  try {
    if (!settings.Has("/strategy")) return 1;
    if (settings.Has("/strategy/burst") && settings.Get("/strategy/burst").Node().isBool() &&
        settings.Get("/strategy/burst").AsBool())
      return 1;
    if (!settings.Has("/strategy/thread")) return 1;
    const Json::Value &thread = settings.Get("/strategy/thread").Node();
    if (!thread.isIntegral()) return 1;
    const int64_t count = thread.asInt64();
    if (count < 1) return 1;
    return count > 64 ? 64 : static_cast<int>(count);
  } catch (...) {
    return 1;
  }
}

std::string ProtocolIds(const ProtocolItem *side) {
  if (!side || !side->GetProtocol()) return "";
  return side->GetProtocol()->GetSupportProtocols().toStdString();
}
