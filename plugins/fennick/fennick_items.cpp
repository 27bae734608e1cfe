// Item documents as file records, and the folder and item operations.
#include <curl/curl.h>

#include <cctype>
#include <cstdlib>

#include "common/aerror.h"
#include "common/guarded_call.h"
#include "common/http/failure_text.h"
#include "common/json_object.h"
#include "plugins/fennick/fennick.h"
#include "plugins/fennick/fennick_about.h"
#include "plugins/fennick/fennick_api.h"
#include "plugins/frame/curl_auth.h"
#include "plugins/frame/frame_log.h"
#include "plugins/frame/item_id.h"
#include "plugins/frame/page_guard.h"
#include "plugins/frame/request_outcome.h"
#include "plugins/frame/url_path.h"

namespace {

// A size text of the service: decimal digits only, else the item is malformed.
int64_t SizeFromText(const std::string &text) {
  // The 18-digit cap keeps the value below 10^18, inside int64_t, so strtoll cannot overflow.
  // "1048576" gives 1048576, while an empty text, "-5" or "1e3" throw, and GetFileList catches
  // that throw to skip the item.
  if (text.empty() || text.size() > 18) throw ACCESS_VIOLATION;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) throw ACCESS_VIOLATION;
  return std::strtoll(text.c_str(), nullptr, 10);
}

JsonObject ParseBody(const CURLResponse &r) {
  const std::string text = r.BodyText();
  return JsonObject(text.data(), static_cast<int>(text.size()));  // 6001 when not JSON
}

JsonObject ParentList(const std::string &folder) {
  JsonObject parents;
  // Setting the node to an empty array first makes the parents member a one-element array, [{"id":
  // folder}], even with a single entry.
  parents.Node() = Json::Value(Json::arrayValue);
  JsonObject entry;
  entry.Set("id", folder);
  parents.Append(entry);
  return parents;
}

}  // namespace

// Copies one item document into a file record. Id, name and times are written for every kind, size
// and data depend on the kind, and parents are cleared and rebuilt so a reused record keeps none
// of its old ones.
void FennickDrive::FillData(const JsonObject &item, _FS_FILE_V2 *record) const {
  const std::string id = item.Get("/id").AsString();
  const std::string type = item.Get("/mimeType").AsString();
  std::string title = item.Get("/title").AsString();
  const std::string created = item.Get("createdDate").AsString();
  const std::string modified = item.Get("modifiedDate").AsString();
  record->id = id;
  record->filename = title;
  record->crtime = created;
  record->lasttime = record->modtime = modified;
  record->parents.clear();
  if (type == kFennickFolderType) {
    record->attr = FS_ATTR_FOLDER;
    // A folder carries no data block and its size is left as it was, which is why FetchItem zeroes
    // the size first.
    record->data.reset();
  } else {
    auto data = std::make_shared<FennickFileData>();
    const auto native = nativeTypes.find(type);
    if (native != nativeTypes.end()) {
      // A native document: a shortcut file holding its link; permission and
      // parents are not read.
      data->content = "[InternetShortcut]\r\nURL = " + item.Get("alternateLink").AsString();
      // The size is that of the shortcut text: 26 bytes for the header and "URL = ", plus the
      // length of the link.
      record->size = static_cast<int64_t>(data->content.size());
      // Title T with mapped extension E becomes T.E.url.
      record->filename = title + "." + native->second + ".url";
      record->attr = FS_ATTR_FILE | 0x44;
      record->data = data;
      return;
    }
    // The size is parsed before attr, size and data are written, so a malformed size throws with
    // those three left as they were.
    const int64_t size = SizeFromText(item.Get("/fileSize").AsString());
    data->downloadUrl = item.Get("/downloadUrl").AsString();
    record->attr = FS_ATTR_FILE;
    record->size = size;
    record->data = data;
  }
  // A reader role sets the 0x44 bits and any other role clears them. Without the member, the
  // attributes set above stay.
  if (item.Has("/userPermission")) {
    if (item.Get("/userPermission/role").AsString() == "reader")
      record->attr |= 0x44;
    else
      record->attr &= ~0x44u;
  }
  if (item.Has("/parents")) {
    JsonObject parents = item.Get("/parents");
    // Parents are stored in the reverse of the reply's order.
    for (int i = static_cast<int>(parents.Size()) - 1; i >= 0; --i)
      record->parents.push_back(parents[i].Get("/id").AsString());
  }
}

// A null id stands for the root, taken from the About job's stored root id.
std::string FennickDrive::FolderOrRoot(const char *id, const FennickSession &s) const {
  return id ? std::string(id) : s.about->GetRootId();
}

int FennickDrive::GetFileList(const char *id, IFileList *list, char **extra) {
  static const char *const op = "FennickDrive::GetFileList";
  return WithFailureText(extra, [&] {
    if (!list) return static_cast<int>(INVALID_PARAMETER);
    const auto s = Session();
    const std::string folder = FolderOrRoot(id, *s);
    if (!AcceptItemId(op, folder.c_str())) return static_cast<int>(INVALID_NAME);
    FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s [%s]", op, folder.c_str());
    // For folder X the query is "X" in parents and trashed = false. At the root, shared items are
    // asked for too.
    std::string q = "\"" + folder + "\" in parents and trashed = false";
    if (folder == s->about->GetRootId()) q += " or sharedWithMe";

    std::string url = ApiUrl("/drive/v2/files");
    bool signedIn = true;  // the first page is the API's
    bool reauthorised = false;
    // Each page moves on or ends: a link followed before, an item listed
    // before or a page with nothing new fails the listing; the bound stays
    // as the last resort.
    PageGuard guard(op, folder);
    for (int page = 0; !url.empty(); ++page) {
      if (page >= 100000) {
        FRAME_LOG(LOG_ERROR, "[PROTOCOL  ] %s too many pages", op);
        return static_cast<int>(FAILED);
      }
      if (!guard.Follow(url)) return static_cast<int>(FAILED);
      std::string next;
      Plan plan;
      plan.op = op;
      plan.transport = FAILED;
      plan.exhausted = FAILED;
      plan.withoutSignIn = !signedIn;
      plan.cutIsAnAttempt = true;  // a page changes nothing: one cut is asked again
      plan.onSuccess = [&](const CURLResponse &r, FennickCURL &) {
        JsonObject reply = ParseBody(r);
        JsonObject items = reply.Get("/items");
        // Items go to the list last to first. An item whose id the guard has seen before fails the
        // whole page, and an item without an id skips that check.
        for (int i = static_cast<int>(items.Size()) - 1; i >= 0; --i) {
          JsonObject item = items[i];
          if (item.Has("/id") && !guard.Item(item.Get("/id").AsString())) return static_cast<int>(FAILED);
          JsonObject parents = item.Get("/parents");
          // An item with no parents is kept. Otherwise it is kept only if one parent id is this
          // folder, so at the root a shared item is listed only when it shows no parents or has
          // the root among them.
          bool inFolder = parents.Size() == 0;
          for (unsigned p = 0; p < parents.Size() && !inFolder; ++p)
            inFolder = parents[static_cast<int>(p)].Has("/id") &&
                       parents[static_cast<int>(p)].Get("/id").AsString() == folder;
          if (!inFolder) continue;
          // A fresh record per item, together with the catch, lets one malformed item be skipped
          // while the rest of the page is still listed.
          try {
            _FS_FILE_V2 record;
            FillData(item, &record);
            list->Add(&record);
          } catch (...) {
            FRAME_LOG(LOG_WARNING, "[PROTOCOL  ] %s item %d of the page skipped: malformed", op, i);
          }
        }
        if (reply.Has("/nextLink")) next = reply.Get("/nextLink").AsString();
        // EndPage learns whether another page follows, and a page it rejects fails the listing.
        return static_cast<int>(guard.EndPage(!next.empty()) ? SUCCESS : FAILED);
      };
      const int rc = Request(plan, s->bearer, &reauthorised, [&](FennickCURL &h, const CURLAuth &b) {
        h.SetURL(url.c_str());
        h.SetParam("q", q);
        h.SetParam("maxResults", kFennickPageSize);
        h.SetParam("fields", kFennickListFields);
        if (signedIn) b.Apply(&h);
        return h.Perform();
      });
      // On failure the listing ends at once, and items already handed to the list stay there.
      if (rc != SUCCESS) return rc;
      // The next link is used as given (it is already escaped); the bearer
      // and the client id go with it to the service's own hosts only.
      if (!next.empty()) {
        // A next link that is no address fails the listing. A link on another host is fetched
        // without the bearer, because both withoutSignIn and the signedIn check in the request
        // follow this flag.
        const HandedAddress where = CheckHandedAddress(op, "a next page", next, OwnHosts());
        if (where == HandedAddress::kNoAddress) return static_cast<int>(FAILED);
        signedIn = where == HandedAddress::kOwnHost;
      }
      url = next;
    }
    return static_cast<int>(SUCCESS);
  });
}

// Fetches one item's document and fills the record. stopped lets a caller end the wait, and both a
// transfer failure and spent attempts give FAILED.
int FennickDrive::FetchItem(const std::string &id, const FennickSession &s, bool *reauthorised,
                            _FS_FILE_V2 *record, const std::function<bool()> &stopped) {
  Plan plan;
  plan.op = "FennickDrive::GetFileInfo";
  plan.stopped = stopped;
  plan.transport = FAILED;
  plan.exhausted = FAILED;
  plan.onSuccess = [&](const CURLResponse &r, FennickCURL &) {
    // Zeroing the size first gives a folder a size of 0, because FillData leaves a folder's size
    // untouched.
    record->size = 0;
    FillData(ParseBody(r), record);
    return static_cast<int>(SUCCESS);
  };
  return Request(plan, s.bearer, reauthorised, [&](FennickCURL &h, const CURLAuth &b) {
    h.SetURL(ApiUrl("/drive/v2/files/" + id).c_str());
    h.SetParam("fields", kFennickItemFields);
    b.Apply(&h);
    return h.Perform();
  });
}

int FennickDrive::GetFileInfo(const char *id, _FS_FILE_V2 *out, char **extra) {
  return WithFailureText(extra, [&] {
    if (!out) return static_cast<int>(INVALID_PARAMETER);
    if (!AcceptItemId("FennickDrive::GetFileInfo", id)) return static_cast<int>(INVALID_NAME);
    const auto s = Session();
    bool reauthorised = false;
    return FetchItem(id, *s, &reauthorised, out);
  });
}

// Sends the JSON body as a PATCH of one item and rewrites the record from the reply. Transfer
// failures and spent attempts give ACCESS_DENIED.
int FennickDrive::PatchItem(const char *op, const std::string &id, const JsonObject &body,
                            const std::map<std::string, std::string> &params, _FS_FILE_V2 *record) {
  const auto s = Session();
  Plan plan;
  plan.op = op;
  plan.transport = ACCESS_DENIED;
  plan.exhausted = ACCESS_DENIED;
  plan.onSuccess = [&](const CURLResponse &r, FennickCURL &) {
    FillData(ParseBody(r), record);
    return static_cast<int>(SUCCESS);
  };
  // The body is serialized once, so every attempt sends the same text.
  const std::string text = body.ToString();
  bool reauthorised = false;
  return Request(plan, s->bearer, &reauthorised, [&](FennickCURL &h, const CURLAuth &b) {
    h.SetURL(ApiUrl("/drive/v2/files/" + id).c_str());
    h.SetMethod("PATCH");
    for (const auto &p : params) h.SetParam(p.first, p.second);
    h.SetHeader("Content-Type", kFennickJsonType);
    b.Apply(&h);
    return h.PerformString(text);
  });
}

// The second argument is not read. The new title is taken from out->filename, so the caller must
// put the new name there.
int FennickDrive::Rename(const char *id, const char *, _FS_FILE_V2 *out, char **extra) {
  return WithFailureText(extra, [&] {
    if (!out) return static_cast<int>(INVALID_PARAMETER);
    if (!AcceptItemId("FennickDrive::Rename", id)) return static_cast<int>(INVALID_NAME);
    JsonObject body;
    body.Set("title", out->filename);
    return PatchItem("FennickDrive::Rename", id, body, {}, out);
  });
}

int FennickDrive::Move(const char *id, const char *target, _FS_FILE_V2 *out, char **extra) {
  return WithFailureText(extra, [&] {
    if (!out) return static_cast<int>(INVALID_PARAMETER);
    if (!AcceptItemId("FennickDrive::Move", id) || !AcceptItemId("FennickDrive::Move", target))
      return static_cast<int>(INVALID_NAME);
    JsonObject body;
    // The body names only the target as parent and sends the title again from out->filename.
    body.Set("parents", ParentList(target));
    body.Set("title", out->filename);
    return PatchItem("FennickDrive::Move", id, body, {}, out);
  });
}

int FennickDrive::MoveDir(const char *id, const char *target, _FS_FILE_V2 *out, char **extra) {
  // Folders are moved by the same request as files.
  return Move(id, target, out, extra);
}

int FennickDrive::CreateDirectoryW(const char *parent, _FS_FILE_V2 *entry, char **extra) {
  static const char *const op = "FennickDrive::CreateDirectoryW";
  return WithFailureText(extra, [&] {
    if (!entry) return static_cast<int>(INVALID_PARAMETER);
    const auto s = Session();
    // A null parent creates the folder at the root.
    const std::string folder = FolderOrRoot(parent, *s);
    if (!AcceptItemId(op, folder.c_str())) return static_cast<int>(INVALID_NAME);
    JsonObject body;
    body.Set("mimeType", kFennickFolderType);
    body.Set("parents", ParentList(folder));
    body.Set("title", entry->filename);
    const std::string text = body.ToString();
    Plan plan;
    plan.op = op;
    plan.transport = CAN_NOT_MAKE;
    plan.exhausted = CAN_NOT_MAKE;
    plan.onSuccess = [&](const CURLResponse &r, FennickCURL &) {
      // The created folder's document, read back with the item fields, becomes the entry.
      FillData(ParseBody(r), entry);
      return static_cast<int>(SUCCESS);
    };
    bool reauthorised = false;
    return Request(plan, s->bearer, &reauthorised, [&](FennickCURL &h, const CURLAuth &b) {
      h.SetURL(ApiUrl("/drive/v2/files").c_str());
      h.SetParam("fields", kFennickItemFields);
      h.SetHeader("Content-Type", kFennickJsonType);
      b.Apply(&h);
      return h.PerformString(text);
    });
  });
}

int FennickDrive::Delete(const char *id, char **extra) {
  static const char *const op = "FennickDrive::Delete";
  return WithFailureText(extra, [&] {
    if (!AcceptItemId(op, id)) return static_cast<int>(INVALID_NAME);
    const auto s = Session();
    Plan plan;
    plan.op = op;
    // With a single attempt, onGiveUp sees the first failing reply. A 404 gives FILE_NOT_FOUND,
    // and any other status gives ACCESS_DENIED.
    plan.attempts = 1;
    // op is a static local, so these lambdas can use it without capturing anything.
    plan.onTransport = [](const CURLResponse &r, FennickCURL &h) {
      LogCurlFailure(op, h.GetLastURL(), r);
      return static_cast<int>(ACCESS_DENIED);
    };
    plan.onGiveUp = [](const CURLResponse &r, FennickCURL &h) {
      LogStatusFailure(op, h.GetLastURL(), r, BodyForLog(r, 1024));
      return r.status == 404 ? static_cast<int>(FILE_NOT_FOUND) : static_cast<int>(ACCESS_DENIED);
    };
    bool reauthorised = false;
    return Request(plan, s->bearer, &reauthorised, [&](FennickCURL &h, const CURLAuth &b) {
      h.SetURL(ApiUrl("/drive/v2/files/" + std::string(id)).c_str());
      h.SetMethod("DELETE");
      b.Apply(&h);
      return h.Perform();
    });
  });
}

// A folder is deleted by the same request as a file.
int FennickDrive::DeleteDirectory(const char *id, char **extra) { return Delete(id, extra); }
