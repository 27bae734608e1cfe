#pragma once
// The change feed's pieces: the checkpoint kept with the host under
// "lastchangeid", and the reporting of one feed batch.
#include <cstdint>
#include <string>

#include "contract/host_services.h"

class JsonObject;

// The stored checkpoint of the instance; "" (logged) without a manager or value.
std::string GetCheckPoint(const std::string &pid, IProtocolManager *manager);
// Stores the checkpoint (logged); answers it in every case.
std::string WriteCheckPoint(const std::string &pid, const std::string &value, IProtocolManager *manager);
// Reports one batch {"checkpoint", "nodes": [...]} to sink (may be null): a
// node once per parent under the name it has there (its latest version in the
// batch), AVAILABLE as changed, TRASH and PURGED as removed, the root never.
// Answers the number of nodes; throws ACCESS_VIOLATION for a malformed node.
int64_t ProcessGetChanges(IFileChanges *sink, const JsonObject &batch);
