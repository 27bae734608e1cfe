// The change feed and its checkpoint, and the state handed back to the host.
#include <map>
#include <vector>

#include "common/aerror.h"
#include "common/guarded_call.h"
#include "common/json_object.h"
#include "plugins/frame/caller_buffer.h"
#include "plugins/frame/curl_auth.h"
#include "plugins/frame/frame_log.h"
#include "plugins/pellmoor/json_text.h"
#include "plugins/pellmoor/pellmoor.h"
#include "plugins/pellmoor/pellmoor_changes.h"

namespace {

// Rounds of the feed one GetChanges asks for at most, however the service answers.
constexpr int kMaxFeedRounds = 1000;


}  // namespace

std::string GetCheckPoint(const std::string &pid, IProtocolManager *manager) {
  static const char *const op = "GetCheckPoint";
  if (!manager) {
    FRAME_LOG(LOG_WARNING, "[PROTOCOL  ] %s IProtocolManager is NULL", op);
    return std::string();
  }
  // Zero-filled so the text still ends in a NUL when GetValue writes less than the whole buffer.
  char buf[1024] = {};
  int len = sizeof buf;
  const int rc = manager->GetValue(pid.c_str(), "lastchangeid", buf, &len);
  if (rc != 0) {
    FRAME_LOG(LOG_ERROR, "[PROTOCOL  ] %s Failed [%d] to read lastchangeid. pid [%s]", op, rc, pid.c_str());
    return std::string();
  }
  // strnlen stops at the first NUL or at the buffer's 1024-byte end, whichever comes first. The
  // len that GetValue writes back is not consulted.
  const std::string value(buf, strnlen(buf, sizeof buf));
  FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s pid [%s], lastchangeid [%s]", op, pid.c_str(), value.c_str());
  return value;
}

std::string WriteCheckPoint(const std::string &pid, const std::string &value, IProtocolManager *manager) {
  static const char *const op = "WriteCheckPoint";
  if (!manager) {
    FRAME_LOG(LOG_WARNING, "[PROTOCOL  ] %s IProtocolManager is NULL", op);
    return value;
  }
  // A failed store is only logged and the value is still returned. FeedOnce then puts it into the
  // in-memory checkpoint, so this run moves on even though the host may keep the older one.
  if (manager->SetValue(pid.c_str(), "lastchangeid", value.c_str()) != 0)
    FRAME_LOG(LOG_ERROR, "[PROTOCOL  ] %s Failed to write checkpoint", op);
  else
    FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s pid [%s], lastchangeid [%s]", op, pid.c_str(), value.c_str());
  return value;
}

int64_t ProcessGetChanges(IFileChanges *sink, const JsonObject &batch) {
  static const char *const op = "Pellmoor::ProcessGetChanges";
  // Any shape error in the batch throws ACCESS_VIOLATION. FeedOnce's catch turns that into FAILED
  // for the whole reply.
  const Json::Value &nodes = batch.Node()["nodes"];
  if (!nodes.isArray()) throw ACCESS_VIOLATION;
  FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s number of changed items [%d]", op, static_cast<int>(nodes.size()));
  // One entry per (parent, name): a later version of a node replaces an earlier one.
  struct Collected {
    // The parent id this entry is reported under. With several parents, one node gives one entry
    // per parent.
    std::string parent;
    // Points into batch, so the collected entries are valid only while batch lives.
    const Json::Value *node;
  };
  // order keeps the first-seen position of each key, so the sink hears entries in the order their
  // keys first appeared. byKey maps each key to its index in order.
  std::vector<Collected> order;
  std::map<std::string, size_t> byKey;
  for (const Json::Value &node : nodes) {
    if (!node.isObject()) throw ACCESS_VIOLATION;
    // Only a boolean true isRoot skips the node. A missing or non-boolean isRoot counts as an
    // ordinary node.
    if (node.isMember("isRoot") && node["isRoot"].isBool() && node["isRoot"].asBool()) continue;
    for (const char *member : {"id", "name", "kind", "status", "createdDate", "modifiedDate"})
      if (!node.isMember(member) || !node[member].isString()) throw ACCESS_VIOLATION;
    const Json::Value &parents = node["parents"];
    if (!parents.isArray()) throw ACCESS_VIOLATION;
    // Parents are walked from last to first: a node with parents [A, B] gets its entry under B
    // before the one under A when both keys are new.
    for (int i = static_cast<int>(parents.size()) - 1; i >= 0; --i) {
      if (!parents[i].isString()) throw ACCESS_VIOLATION;
      // The key is the parent id followed directly by the name, with nothing between them.
      const std::string key = parents[i].asString() + node["name"].asString();
      const auto found = byKey.find(key);
      if (found == byKey.end()) {
        byKey[key] = order.size();
        order.push_back({parents[i].asString(), &node});
      } else {
        FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s replace old value with new JsonObject [%s]", op, key.c_str());
        // The earlier position in order stays and only the node changes. For example, a node seen
        // AVAILABLE and then TRASH under the same parent and name is reported once, as removed.
        order[found->second].node = &node;
      }
    }
  }
  int64_t added = 0, removed = 0;
  for (const Collected &c : order) {
    const Json::Value &node = *c.node;
    const std::string kind = node["kind"].asString();
    const std::string status = node["status"].asString();
    if (status == "AVAILABLE") {
      _FS_FILE_V2 record;
      record.id = node["id"].asString();
      record.crtime = node["createdDate"].asString();
      record.lasttime = record.modtime = node["modifiedDate"].asString();
      record.filename = node["name"].asString();
      // Kinds other than FILE and FOLDER get attr 0 but are still reported when AVAILABLE.
      record.attr = kind == "FILE" ? uint32_t(FS_ATTR_FILE) : kind == "FOLDER" ? uint32_t(FS_ATTR_FOLDER) : 0u;
      // contentProperties is optional, but when present it must hold an integral size or the batch
      // throws. Without it, record.size keeps its default.
      if (kind == "FILE" && node.isMember("contentProperties")) {
        const Json::Value &size = node["contentProperties"]["size"];
        if (!size.isIntegral()) throw ACCESS_VIOLATION;
        record.size = size.asInt64();
      }
      // With a null sink, entries are still walked and counted. Connect relies on this to move the
      // checkpoint without reporting anything.
      if (sink) sink->OnFileChanged(c.parent.c_str(), &record);
      ++added;
    } else if (status == "TRASH" || status == "PURGED") {
      if (sink) sink->OnFileRemoved(c.parent.c_str(), node["name"].asString().c_str());
      ++removed;
    }
  }
  FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s num_changes [%ld], num_added [%ld], num_removed [%ld]", op,
            static_cast<long>(nodes.size()), static_cast<long>(added), static_cast<long>(removed));
  // The count covers every node in the array, including skipped roots and nodes with unreported
  // statuses, not the number of reports made.
  return static_cast<int64_t>(nodes.size());
}

// One POST to the changes endpoint from the current checkpoint. *end turns true on an empty reply
// or on a line carrying "end": true.
int Pellmoor::FeedOnce(IFileChanges *sink, bool *end) {
  static const char *const op = "Pellmoor::GetChanges";
  std::string from = Checkpoint();
  // An empty in-memory checkpoint is filled from the host store. If the store has none either, the
  // request is sent with an empty checkpoint.
  if (from.empty()) {
    from = GetCheckPoint(Pid(), Manager());
    std::lock_guard<std::mutex> lock(checkpointMutex);
    checkpoint = from;
  }
  FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s m_lastCheckPointForChanges [%s]", op, from.c_str());
  Json::Value body(Json::objectValue);
  body["checkpoint"] = from;
  body["includePurged"] = "false";
  body["maxNodes"] = 100000;
  // The body is serialised once, so every retry pass of this Request posts the same checkpoint
  // even if it moves meanwhile.
  const std::string text = CompactJson(body);
  *end = false;
  return Request(
      kChangesPolicy, op, nullptr,
      [&](PellmoorCURL &h, const PellmoorSession &s) {
        h.SetURL((s.metadataUrl + "changes/").c_str());
        s.bearer->Apply(&h);
        h.SetLowSpeedTime(60);
        FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s post body [%s]", op, text.c_str());
        return h.PerformString(text);
      },
      [&](const CURLResponse &r, const PellmoorSession &) {
        // An empty body counts as the end of the feed.
        if (r.bodyLength == 0) {
          *end = true;
          return static_cast<int>(SUCCESS);
        }
        const std::string reply = r.BodyText();
        int64_t total = 0;
        size_t start = 0;
        try {
          // The reply is newline-delimited JSON. When it ends with a newline, start reaches
          // reply.size() exactly and yields one empty piece, which the blank check skips. The loop
          // stops early once an end line is seen.
          while (start <= reply.size() && !*end) {
            size_t stop = reply.find('\n', start);
            if (stop == std::string::npos) stop = reply.size();
            const std::string piece = reply.substr(start, stop - start);
            start = stop + 1;
            if (piece.find_first_not_of(" \t\r") == std::string::npos) continue;
            JsonObject object(piece.data(), static_cast<int>(piece.size()));
            // Each batch line's checkpoint is stored with the host and in memory before its nodes
            // are reported. A throw in ProcessGetChanges therefore still leaves the checkpoint
            // past that batch.
            if (object.Has("/checkpoint")) {
              const std::string next =
                  WriteCheckPoint(Pid(), object.Get("/checkpoint").AsString(), Manager());
              {
                std::lock_guard<std::mutex> lock(checkpointMutex);
                checkpoint = next;
              }
              total += ProcessGetChanges(sink, object);
            } else if (object.Has("/end")) {
              const bool isEnd = object.Get("/end").AsBool();
              FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s 'end' found and it is %s", op, isEnd ? "true" : "false");
              if (isEnd) *end = true;
            }
          }
        } catch (...) {
          // A bad line fails the whole call. Reports and checkpoints from earlier lines of the
          // same reply stay done.
          FRAME_LOG(LOG_ERROR, "[PROTOCOL  ] %s Failed to parse changes data from server", op);
          return static_cast<int>(FAILED);
        }
        FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s total_num_changes [%ld]", op, static_cast<long>(total));
        return static_cast<int>(SUCCESS);
      });
}

int Pellmoor::GetChanges(IFileChanges *sink, char **) {
  return GuardedCall([&] {
    FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s", "Pellmoor::GetChanges");
    // Round after round until the feed says it ended, or its checkpoint no
    // longer moves (nothing more to come however often we ask).
    for (int round = 0; round < kMaxFeedRounds; ++round) {
      // Taken afresh each round. A round whose reply held no checkpoint line leaves it unchanged
      // and so ends with SUCCESS below.
      const std::string before = Checkpoint();
      bool end = false;
      const int rc = FeedOnce(sink, &end);
      // A failed round returns its code at once, while earlier rounds keep their stored
      // checkpoints.
      if (rc != SUCCESS || end) return rc;
      if (Checkpoint() == before) {
        FRAME_LOG(LOG_WARNING, "[PROTOCOL  ] %s the feed did not end and its checkpoint stands at [%s]",
                  "Pellmoor::GetChanges", before.c_str());
        return static_cast<int>(SUCCESS);
      }
    }
    // Reached only after kMaxFeedRounds (1000) rounds, each of which moved the checkpoint without
    // an end.
    FRAME_LOG(LOG_ERROR, "[PROTOCOL  ] %s the feed did not end after %d rounds", "Pellmoor::GetChanges",
              kMaxFeedRounds);
    return static_cast<int>(FAILED);
  });
}

// Copies the auth text kept at Connect into the caller's buffer, then writes the in-memory
// checkpoint to the host and reports the pid.
int Pellmoor::GetCredential(char *buf, int *len) {
  static const char *const op = "Pellmoor::GetCredential";
  return GuardedCall([&] {
    if (!CurrentSession()) return static_cast<int>(FS_NEED_AUTHORIZE);
    const int rc = CopyTextToBuffer(authText, buf, len, BufferRule::KeepLength);
    // A buffer failure returns before the checkpoint is written.
    if (rc != SUCCESS) return rc;
    const std::string value = Checkpoint();
    FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s Write lastchangeid [%s]", op, value.c_str());
    // Unlike WriteCheckPoint, the result of SetValue is neither checked nor logged.
    if (Manager()) Manager()->SetValue(Pid().c_str(), "lastchangeid", value.c_str());
    FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s Write pid [%s]", op, Pid().c_str());
    ReportPid();
    return static_cast<int>(SUCCESS);
  });
}
