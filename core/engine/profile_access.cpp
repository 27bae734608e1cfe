/*
 * Gives a run the settings, ids and source or target side of a profile record, without its callers
 * seeing the record's layout.
 */
#include "core/engine/profile_access.h"

#include "core/plugins/protocol.h"
#include "core/sync/protocol_item.h"
#include "core/sync/sync_object.h"

const JsonObject &ProfileSettings(const _SYNCOBJ &profile) { return profile.settings; }
JsonObject &MutableProfileSettings(_SYNCOBJ &profile) { return profile.settings; }
std::string ProfileGuid(const _SYNCOBJ &profile) { return profile.guid; }
std::string ProfileId(const _SYNCOBJ &profile) { return profile.id; }
ProtocolItem *SideOf(const _SYNCOBJ &profile, bool isSource) {
  return isSource ? profile.source.get() : profile.target.get();
}

// An empty text stands for no side or no plug-in; otherwise it is the plug-in's supported-protocol
// text as the plug-in reports it.
std::string ProtocolIds(const ProtocolItem *side) {
  if (!side || !side->GetProtocol()) return "";
  return side->GetProtocol()->GetSupportProtocols().toStdString();
}
