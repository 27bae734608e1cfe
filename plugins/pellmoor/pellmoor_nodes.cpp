// Node operations: listing, information, rename, move, new folders, trash.
#include "common/aerror.h"
#include "common/guarded_call.h"
#include "common/http/failure_text.h"
#include "common/json_object.h"
#include "plugins/frame/curl_auth.h"
#include "plugins/frame/frame_log.h"
#include "plugins/frame/item_id.h"
#include "plugins/frame/page_guard.h"
#include "plugins/frame/request_outcome.h"
#include "plugins/pellmoor/json_text.h"
#include "plugins/pellmoor/pellmoor.h"
#include "plugins/pellmoor/pellmoor_about.h"

namespace {

// The whole body is logged before parsing, and a body that is not JSON throws out of here.
JsonObject ParseReply(const char *op, const CURLResponse &r) {
  const std::string text = r.BodyText();
  FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s json [%s]", op, text.c_str());
  return JsonObject(text.data(), static_cast<int>(text.size()));
}

// True only for an object whose member is a JSON string; an empty string still counts.
bool IsText(const Json::Value &node, const char *name) {
  return node.isObject() && node.isMember(name) && node[name].isString();
}

// Fills *record from a successful reply; 1 (logged) when the reply is no node.
int FillFromReply(const char *op, const CURLResponse &r, _FS_FILE_V2 *record) {
  // Parsing sits outside the try, so a non-JSON body throws past this function. Only FillData's
  // own throws become FAILED.
  JsonObject reply = ParseReply(op, r);
  bool filled = false;
  try {
    filled = FillData(reply, record);
  } catch (...) {
  }
  if (!filled) {
    FRAME_LOG(LOG_ERROR, "[PROTOCOL  ] %s Failed to FillData [%s]", op, r.BodyText().c_str());
    // Leaves kNotAnItemText as the pending failure text for the caller's reply.
    NoteFailureText(kNotAnItemText);
    return FAILED;
  }
  return SUCCESS;
}

// The root id when id is null, else id; "" (23 for the caller, the reason
// pending) when unsafe.
std::string NodeOrRoot(const char *op, const char *id, const PellmoorSession &s) {
  // Without about data, CheckedItemId is given an empty root.
  const std::string root = s.about ? s.about->GetRootId() : std::string();
  return CheckedItemId(op, id, root.c_str());
}


}  // namespace

// Requires id, createdDate, modifiedDate and kind as strings. name is optional, but when present
// it must be a string; without it, record keeps its previous filename.
bool FillData(const JsonObject &node, _FS_FILE_V2 *record) {
  const Json::Value &n = node.Node();
  for (const char *member : {"id", "createdDate", "modifiedDate", "kind"})
    if (!IsText(n, member)) return false;
  if (n.isMember("name") && !n["name"].isString()) return false;
  record->id = n["id"].asString();
  if (n.isMember("name")) record->filename = n["name"].asString();
  record->crtime = n["createdDate"].asString();
  record->lasttime = n["modifiedDate"].asString();
  record->modtime = record->lasttime;
  const std::string kind = n["kind"].asString();
  // ASSET counts as a file. A top-level size wins over contentProperties/size, and with neither,
  // record.size stays as it was.
  if (kind == "FILE" || kind == "ASSET") {
    record->attr = FS_ATTR_FILE;
    if (n.isMember("size")) {
      record->size = node.Get("size").AsInt64();
    } else if (n.isMember("contentProperties")) {
      record->size = node.Get("contentProperties/size").AsInt64();  // throws 2 without "size"
    }
  } else if (kind == "FOLDER") {
    record->attr = FS_ATTR_FOLDER;
    record->size = 0;
  }
  return true;
}

// Adds a folder's children to list page by page, with a null id meaning the root.
int Pellmoor::GetFileList(const char *id, IFileList *list, char **extra) {
  static const char *const op = "Pellmoor::GetFileList";
  return WithFailureText(extra, [&] {
    FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s id: [%s]", op, id ? id : "(root)");
    if (!list) return static_cast<int>(INVALID_PARAMETER);
    const auto first = CurrentSession();
    if (!first) return static_cast<int>(FS_NEED_AUTHORIZE);
    const std::string node = NodeOrRoot(op, id, *first);
    // An empty node means CheckedItemId refused the id or the root was unknown.
    if (node.empty()) return static_cast<int>(INVALID_NAME);
    std::string startToken;
    bool more = true;
    // A service that hands out a page token again, or a page again, would
    // never end or would hide the rest of the folder.
    PageGuard guard(op, node);
    while (more) {
      // Checks the token before each page is sent. The first page goes with an empty token.
      if (!guard.Follow(startToken)) return static_cast<int>(FAILED);
      const int rc = Request(
          kListingPolicy, op, nullptr,
          [&](PellmoorCURL &h, const PellmoorSession &s) {
            h.SetURL((s.metadataUrl + "nodes/" + node + "/children").c_str());
            if (!startToken.empty()) h.SetParam("startToken", startToken);
            s.bearer->Apply(&h);
            h.SetLowSpeedTime(60);
            return h.Perform();
          },
          [&](const CURLResponse &r, const PellmoorSession &) {
            JsonObject reply = ParseReply(op, r);
            JsonObject data = reply.Get("/data");
            if (!data.IsArray()) throw ACCESS_VIOLATION;
            // Children are added from the last to the first of data. Nodes that fail FillData or
            // have an empty name are logged and skipped rather than failing the page.
            for (int i = static_cast<int>(data.Size()) - 1; i >= 0; --i) {
              _FS_FILE_V2 record;
              bool filled = false;
              try {
                filled = FillData(data[i], &record) && !record.filename.empty();
              } catch (...) {
              }
              if (!filled) {
                FRAME_LOG(LOG_WARNING, "[PROTOCOL  ] %s skipped a malformed node [%s]", op,
                          CompactJson(data[i].Node()).c_str());
                continue;
              }
              // When the guard refuses an id, the call fails, but the children already added stay
              // in list.
              if (!guard.Item(record.id)) return static_cast<int>(FAILED);
              list->Add(&record);
            }
            // Paging continues only while the reply carries nextToken, which becomes the next
            // page's startToken.
            more = reply.Has("/nextToken");
            if (more) startToken = reply.Get("/nextToken").AsString();
            return static_cast<int>(guard.EndPage(more) ? SUCCESS : FAILED);
          });
      // A failed page returns its code, with the earlier pages already in list.
      if (rc != SUCCESS) return rc;
    }
    return static_cast<int>(SUCCESS);
  });
}

// Fills out from one node's metadata. Unlike GetFileList, a null id is not turned into the root;
// AcceptItemId decides on it.
int Pellmoor::GetFileInfo(const char *id, _FS_FILE_V2 *out, char **extra) {
  static const char *const op = "Pellmoor::GetFileInfo";
  return WithFailureText(extra, [&] {
    FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s id [%s]", op, id ? id : "(null)");
    // The id is checked before out, so a bad id with a null out answers INVALID_NAME.
    if (!AcceptItemId(op, id)) return static_cast<int>(INVALID_NAME);
    if (!out) return static_cast<int>(INVALID_PARAMETER);
    const std::string node = id;
    return Request(
        kTemplatePolicy, op, nullptr,
        [&](PellmoorCURL &h, const PellmoorSession &s) {
          h.SetURL((s.metadataUrl + "nodes/" + node).c_str());
          s.bearer->Apply(&h);
          return h.Perform();
        },
        [&](const CURLResponse &r, const PellmoorSession &) { return FillFromReply(op, r, out); });
  });
}

// The PATCH sends file->filename as the new name, and the reply refills file. newname is only
// logged.
int Pellmoor::Rename(const char *id, const char *newname, _FS_FILE_V2 *file, char **) {
  static const char *const op = "Pellmoor::Rename";
  return GuardedCall([&] {
    if (!file) return static_cast<int>(INVALID_PARAMETER);
    FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s id [%s], target [%s], filename [%s]", op, id ? id : "",
              newname ? newname : "", file->filename.c_str());
    if (!AcceptItemId(op, id)) return static_cast<int>(INVALID_NAME);
    const std::string node = id;
    Json::Value body(Json::objectValue);
    body["name"] = file->filename;
    const std::string text = CompactJson(body);
    return Request(
        kTemplatePolicy, op, nullptr,
        [&](PellmoorCURL &h, const PellmoorSession &s) {
          h.SetURL((s.metadataUrl + "nodes/" + node).c_str());
          h.SetMethod("PATCH");
          s.bearer->Apply(&h);
          return h.PerformString(text);
        },
        [&](const CURLResponse &r, const PellmoorSession &) { return FillFromReply(op, r, file); });
  });
}

// Up to three requests: read the node to learn its parent and refresh file, attach it to target's
// children from that parent, then rename when the name read back differs from the one the caller
// set.
int Pellmoor::Move(const char *id, const char *target, _FS_FILE_V2 *file, char **extra) {
  static const char *const op = "Pellmoor::Move";
  return GuardedCall([&] {
    if (!file) return static_cast<int>(INVALID_PARAMETER);
    FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s id [%s], target [%s], filename [%s]", op, id ? id : "",
              target ? target : "", file->filename.c_str());
    if (!id) {
      FRAME_LOG(LOG_ERROR, "[PROTOCOL  ] %s id is null. Cannot complete move operation.", op);
      return static_cast<int>(FAILED);
    }
    if (!AcceptItemId(op, id) || !AcceptItemId(op, target)) return static_cast<int>(INVALID_NAME);
    // wanted holds the caller's filename from before the first reply overwrites file.
    const std::string node = id, to = target, wanted = file->filename;
    std::string fromParent;
    int rc = Request(
        kTemplatePolicy, op, nullptr,
        [&](PellmoorCURL &h, const PellmoorSession &s) {
          h.SetURL((s.metadataUrl + "nodes/" + node).c_str());
          s.bearer->Apply(&h);
          return h.Perform();
        },
        [&](const CURLResponse &r, const PellmoorSession &) {
          JsonObject reply = ParseReply(op, r);
          const Json::Value &parents = reply.Node()["parents"];
          if (!parents.isArray() || parents.empty()) {
            // The root folder, or a node the service reports without a parent.
            FRAME_LOG(LOG_ERROR, "[PROTOCOL  ] %s node [%s] has no parent to move from", op,
                      node.c_str());
            return static_cast<int>(ACCESS_DENIED);
          }
          // With several parents, the last one listed is the one the node is moved from.
          fromParent = parents[parents.size() - 1].asString();
          return FillFromReply(op, r, file);
        });
    if (rc != SUCCESS) return rc;
    Json::Value body(Json::objectValue);
    body["childId"] = node;
    body["fromParent"] = fromParent;
    const std::string text = CompactJson(body);
    rc = Request(
        kTemplatePolicy, op, nullptr,
        [&](PellmoorCURL &h, const PellmoorSession &s) {
          h.SetURL((s.metadataUrl + "nodes/" + to + "/children").c_str());
          s.bearer->Apply(&h);
          return h.PerformString(text);
        },
        [](const CURLResponse &, const PellmoorSession &) { return static_cast<int>(SUCCESS); });
    // No rename when the move failed, when the name read back already equals wanted, or when no
    // name was asked.
    if (rc != SUCCESS || wanted == file->filename || wanted.empty()) return rc;
    FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s rename to new file name [%s]", op, file->filename.c_str());
    // Rename sends file->filename, so wanted goes back into file first. target takes newname's
    // place, which Rename only logs.
    file->filename = wanted;
    return Rename(id, target, file, extra);
  });
}

int Pellmoor::MoveDir(const char *id, const char *target, _FS_FILE_V2 *file, char **extra) {
  FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s id [%s], target [%s] file->filename[%s]",
            "Pellmoor::MoveDir", id ? id : "", target ? target : "",
            file ? file->filename.c_str() : "");
  // Directories move by exactly the same requests as files.
  return Move(id, target, file, extra);
}

int Pellmoor::CreateDirectoryW(const char *parent, _FS_FILE_V2 *entry, char **extra) {
  static const char *const op = "Pellmoor::CreateDirectoryW";
  return WithFailureText(extra, [&] {
    if (!entry) return static_cast<int>(INVALID_PARAMETER);
    FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s id [%s], file->filename[%s]", op, parent ? parent : "(root)",
              entry->filename.c_str());
    const auto first = CurrentSession();
    if (!first) return static_cast<int>(FS_NEED_AUTHORIZE);
    // A null parent creates the folder under the root.
    const std::string node = NodeOrRoot(op, parent, *first);
    if (node.empty()) return static_cast<int>(INVALID_NAME);
    if (entry->filename.empty()) {
      NoteFailureText("the folder's name is empty");
      return static_cast<int>(INVALID_NAME);
    }
    Json::Value body(Json::objectValue);
    body["kind"] = "FOLDER";
    body["name"] = entry->filename;
    // The new folder gets a single parent, the resolved node.
    body["parents"].append(node);
    const std::string text = CompactJson(body);
    return Request(
        kTemplatePolicy, op, nullptr,
        [&](PellmoorCURL &h, const PellmoorSession &s) {
          h.SetURL((s.metadataUrl + "nodes").c_str());
          s.bearer->Apply(&h);
          return h.PerformString(text);
        },
        [&](const CURLResponse &r, const PellmoorSession &) { return FillFromReply(op, r, entry); });
  });
}

// Moves the node to the trash with a PUT and an empty body; any 2xx reply is success.
int Pellmoor::Delete(const char *id, char **) {
  static const char *const op = "Pellmoor::Delete";
  return GuardedCall([&] {
    FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s id [%s]", op, id ? id : "(null)");
    if (!AcceptItemId(op, id)) return static_cast<int>(INVALID_NAME);
    const std::string node = id;
    return Request(
        kTemplatePolicy, op, nullptr,
        [&](PellmoorCURL &h, const PellmoorSession &s) {
          h.SetURL((s.metadataUrl + "trash/" + node).c_str());
          h.SetMethod("PUT");
          s.bearer->Apply(&h);
          return h.PerformString("");
        },
        [](const CURLResponse &, const PellmoorSession &) { return static_cast<int>(SUCCESS); });
  });
}

// Folders go to the trash by the same request as files.
int Pellmoor::DeleteDirectory(const char *id, char **extra) { return Delete(id, extra); }
