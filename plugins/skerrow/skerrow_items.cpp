// Item URLs, item records and the listing, lookup, rename, move, folder and
// delete operations (shared by both editions).
#include <curl/curl.h>

#include <cstdlib>
#include <cstring>

#include "common/aerror.h"
#include "common/guarded_call.h"
#include "common/http/failure_text.h"
#include "common/json_object.h"
#include "plugins/frame/cloud_endpoints.h"
#include "plugins/frame/frame_log.h"
#include "plugins/frame/item_id.h"
#include "plugins/frame/page_guard.h"
#include "plugins/frame/request_outcome.h"
#include "plugins/frame/url_path.h"
#include "plugins/skerrow/skerrow_biz.h"
#include "plugins/skerrow/skerrow_hosts.h"

namespace {

// Pages one listing follows before it gives up (a service answering a link
// back to an earlier page must not keep us forever).
constexpr int kMaxPages = 100000;

// A reply without a body is parsed as empty text, and the body length is narrowed to int for the
// parser.
JsonObject ParseBody(const CURLResponse &r) {
  return JsonObject(r.body ? r.body.get() : "", static_cast<int>(r.bodyLength));
}

// The eTag as record data: a NUL-terminated copy.
std::shared_ptr<void> ETagData(const std::string &etag) {
  // The copy is allocated with new[], so the shared pointer carries the array deleter. The
  // terminator is copied too because ETagOf reads the record's data back as a C string.
  std::shared_ptr<char> copy(new char[etag.size() + 1], std::default_delete<char[]>());
  std::memcpy(copy.get(), etag.c_str(), etag.size() + 1);
  return copy;
}

// Compact JSON body of a request.
std::string Body(const JsonObject &object) {
  // ToString may end the text with newlines. Stripping them keeps request bodies, and the debug
  // lines that print them, on one line.
  std::string text = object.ToString();
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// Every id handed to an operation goes into a URL path unescaped: a refused
// one is logged with op and says why (a null id is the root).
bool Unsafe(const char *op, const char *id) { return id && !AcceptItemId(op, id); }

}  // namespace

// For a shared item the fields come from "remoteItem" and no eTag is kept, so a later rename, move
// or delete looks the item up again, finds no eTag there either and sends no if-match header. A
// folder gets size 0 without "size" being read. The id, name and size are all read before the
// record is touched, so a throw from those reads leaves the record as it was.
void FillData(const JsonObject &document, _FS_FILE_V2 *record) {
  const bool remote = document.Has("/remoteItem");
  const JsonObject item = remote ? document.Get("/remoteItem") : document;
  const std::string id = item.Get("/id").AsString();
  const std::string name = item.Get("/name").AsString();
  const bool folder = item.Has("/folder");
  const int64_t size = folder ? 0 : item.Get("/size").AsInt64();
  record->id = id;
  record->filename = name;
  record->attr = folder ? FS_ATTR_FOLDER : FS_ATTR_FILE;
  record->size = size;
  if (item.Has("/createdDateTime")) record->crtime = item.Get("/createdDateTime").AsString();
  if (item.Has("/lastModifiedDateTime")) record->lasttime = item.Get("/lastModifiedDateTime").AsString();
  // modtime always copies lasttime, which keeps the record's earlier value when the document has
  // no lastModifiedDateTime.
  record->modtime = record->lasttime;
  const std::string etag = !remote && item.Has("/eTag") ? item.Get("/eTag").AsString() : "";
  // A reused record loses any eTag data it held when the document gives none.
  record->data = !remote && item.Has("/eTag") ? ETagData(etag) : nullptr;
  FRAME_LOG(LOG_DEBUG,
            "[PROTOCOL  ] %s id [%s], filename [%s], attr [%d], size [%lld], crtime [%s], lasttime [%s], eTag [%s]",
            "SkerrowBiz::FillData", record->id.c_str(), record->filename.c_str(),
            static_cast<int>(record->attr), static_cast<long long>(record->size),
            record->crtime.c_str(), record->lasttime.c_str(), etag.c_str());
}

std::string SkerrowBiz::ServiceBase(const ServiceState &s) const { return s.endpoint; }

// These are the hosts that may receive the bearer: the two configured API hosts plus the endpoint
// that discovery named in this state.
ServiceHosts SkerrowBiz::OwnHosts(const ServiceState &s) const {
  ServiceHosts hosts({CloudEndpoint(kSkerrowDiscoveryKey, kSkerrowDiscoveryHost),
                      CloudEndpoint(kSkerrowPersonalKey, kSkerrowPersonalHost)});
  hosts.AddNamedAtSignIn(s.endpoint);  // the business endpoint the discovery named
  return hosts;
}

// With base B, id "X1" gives B/drive/items/X1 and a null id gives B/drive/root. The id is appended
// as it is, which is why every operation checks it first.
std::string SkerrowBiz::BuildItemUrl(const ServiceState &s, const char *id) const {
  return ServiceBase(s) + (id ? std::string("/drive/items/") + id : std::string("/drive/root"));
}

// Each loop pass fetches one page through Request. The first page's URL is rebuilt from whatever
// state snapshot Request takes; later pages use the service's nextLink as given. Entries reach the
// list while each page is read, so after a failure the list still holds what was already added.
int SkerrowBiz::GetFileList(const char *id, IFileList *list, char **extra) {
  const std::string tag = Tag("GetFileList");
  const char *const op = tag.c_str();
  return WithFailureText(extra, [&] {
    if (Unsafe(op, id)) return static_cast<int>(INVALID_NAME);
    if (!list) return static_cast<int>(INVALID_PARAMETER);
    std::string next;  // "" = the first page, built on the current state
    // Set by the previous page's link check. A link to a foreign host is fetched without the
    // bearer, and a 401 or 403 on it then fails at once.
    bool signedIn = true;  // next is on the service's own hosts
    PageGuard guard(op, id ? id : "root");
    for (int page = 0; page < kMaxPages; ++page) {
      if (!guard.Follow(next)) return static_cast<int>(FAILED);
      std::string link;
      // A page the service answers busy, or that is cut, is asked again.
      BusyRetry busy(op, Waits());
      const int rc = Request(
          op,
          [&](SkerrowBizCURL &h, const ServiceState &s) {
            h.SetURL((next.empty() ? BuildItemUrl(s, id) + "/children" : next).c_str());
            return h.Perform();
          },
          [&](const CURLResponse &r, const ServiceState &s) {
            try {
              JsonObject reply = ParseBody(r);
              FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s response [%s]", op, Body(reply).c_str());
              JsonObject entries = reply.Get("/value");
              // Walks the page's entries from last to first, so each page reaches the list in
              // reverse order.
              for (int i = static_cast<int>(entries.Size()) - 1; i >= 0; --i) {
                _FS_FILE_V2 record;
                FillData(entries[i], &record);
                // When the page guard refuses an id, the whole listing ends with FAILED.
                if (!guard.Item(record.id)) return static_cast<int>(FAILED);
                list->Add(&record);
              }
              // link is declared anew for each page, so it stays empty, and the loop ends, unless
              // this page names a next one.
              if (reply.Has("/@odata.nextLink")) {
                link = reply.Get("/@odata.nextLink").AsString();
                // The bearer goes with the link to the service's own hosts only.
                const HandedAddress where = CheckHandedAddress(op, "a next page", link, OwnHosts(s));
                // An unusable address fails the listing; otherwise signedIn records whether the
                // next request may carry the bearer.
                if (where == HandedAddress::kNoAddress) return static_cast<int>(FAILED);
                signedIn = where == HandedAddress::kOwnHost;
              }
              return static_cast<int>(guard.EndPage(!link.empty()) ? SUCCESS : FAILED);
            } catch (...) {
              // Any throw while reading the page, FillData's included, becomes FAILED with a note
              // that the page could not be read.
              NoteUnreadableReply(op, "the service's listing page cannot be read", std::string());
              return static_cast<int>(FAILED);
            }
          },
          true, nullptr, signedIn, &busy);
      // Every result other than READ_CANCELED, FS_NEED_AUTHORIZE before Connect included, is
      // reported as FAILED.
      if (rc != SUCCESS) return rc == READ_CANCELED ? rc : static_cast<int>(FAILED);
      if (link.empty()) return static_cast<int>(SUCCESS);
      next = link;
    }
    FRAME_LOG(LOG_ERROR, "[PROTOCOL  ] %s more than %d pages", op, kMaxPages);
    return static_cast<int>(FAILED);
  });
}

// A null id asks for the root. The reply goes straight to FillData; a throw from it is turned into
// the result by Request's reading step.
int SkerrowBiz::GetFileInfo(const char *id, _FS_FILE_V2 *out, char **extra) {
  const std::string tag = Tag("GetFileInfo");
  const char *const op = tag.c_str();
  return WithFailureText(extra, [&] {
    if (Unsafe(op, id)) return static_cast<int>(INVALID_NAME);
    if (!out) return static_cast<int>(INVALID_PARAMETER);
    return Request(
        op,
        [&](SkerrowBizCURL &h, const ServiceState &s) {
          h.SetURL(BuildItemUrl(s, id).c_str());
          return h.Perform();
        },
        [&](const CURLResponse &r, const ServiceState &) {
          FillData(ParseBody(r), out);
          return static_cast<int>(SUCCESS);
        });
  });
}

// A record that already carries eTag data is used without a request; otherwise the item is looked
// up. The lookup's failure text is noted again and its buffer freed. Every lookup failure becomes
// FAILED, and a found item without an eTag gives "", so no if-match is sent.
int SkerrowBiz::ETagOf(const char *id, const _FS_FILE_V2 *file, std::string *etag) {
  if (file && file->data) {
    *etag = static_cast<const char *>(file->data.get());
    return SUCCESS;
  }
  _FS_FILE_V2 looked;
  char *why = nullptr;
  const int found = GetFileInfo(id, &looked, &why);
  if (why) {
    NoteFailureText(why);  // the caller's reason
    free(why);
  }
  if (found != SUCCESS) return FAILED;
  *etag = looked.data ? static_cast<const char *>(looked.data.get()) : "";
  return SUCCESS;
}

// newname is only logged: the new name is file->filename, which also receives the service's
// answer. This method never writes extra, so failures reach the caller as codes only.
int SkerrowBiz::Rename(const char *id, const char *newname, _FS_FILE_V2 *file, char **) {
  const std::string tag = Tag("Rename");
  const char *const op = tag.c_str();
  return GuardedCall([&] {
    if (!AcceptItemId(op, id)) return static_cast<int>(INVALID_NAME);
    if (!file) return static_cast<int>(INVALID_PARAMETER);
    FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s id [%s], target [%s], filename [%s]", op, id,
              newname ? newname : "", file->filename.c_str());
    if (IsUnsafeItemName(file->filename)) return static_cast<int>(INVALID_NAME);
    JsonObject body;
    body.Set("name", file->filename);
    return PatchItem(op, id, Body(body), file);
  });
}

// The eTag is fetched once, before Request, so a resend after a token refresh carries the same
// if-match. A refused precondition, like any other non-2xx status, gives FAILED. On success *file
// is rewritten from the answer, new eTag included.
int SkerrowBiz::PatchItem(const char *op, const char *id, const std::string &text, _FS_FILE_V2 *file) {
  std::string etag;
  if (ETagOf(id, file, &etag) != SUCCESS) return FAILED;
  FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s eTag [%s]", op, etag.c_str());
  FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s json body [%s]", op, text.c_str());
  return Request(
      op,
      [&](SkerrowBizCURL &h, const ServiceState &s) {
        h.SetURL(BuildItemUrl(s, id).c_str());
        h.SetMethod("PATCH");
        h.SetHeader("Content-Type", "application/json; charset=UTF-8");
        if (!etag.empty()) h.SetHeader("if-match", etag);
        return h.PerformString(text);
      },
      [&](const CURLResponse &r, const ServiceState &) {
        FillData(ParseBody(r), file);
        return static_cast<int>(SUCCESS);
      });
}

// A null id is refused here because Unsafe treats null as the root. A null or empty target moves
// the item to the root by path; otherwise parentReference.id is the target. In both cases the name
// is file->filename.
int SkerrowBiz::Move(const char *id, const char *target, _FS_FILE_V2 *file, char **) {
  const std::string tag = Tag("Move");
  const char *const op = tag.c_str();
  return GuardedCall([&] {
    FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s id [%s], target [%s], filename [%s]", op, id ? id : "",
              target ? target : "", file ? file->filename.c_str() : "");
    if (!id) {
      FRAME_LOG(LOG_ERROR, "[PROTOCOL  ] %s id is null. Cannot complete move operation.", op);
      return static_cast<int>(FAILED);
    }
    if (Unsafe(op, id) || (target && *target && Unsafe(op, target))) return static_cast<int>(INVALID_NAME);
    if (!file) return static_cast<int>(INVALID_PARAMETER);
    if (IsUnsafeItemName(file->filename)) return static_cast<int>(INVALID_NAME);
    JsonObject parent;
    if (target && *target)
      parent.Set("id", target);
    else
      parent.Set("path", "/drive/root:/");
    JsonObject body;
    body.Set("parentReference", parent);
    body.Set("name", file->filename);
    return PatchItem(op, id, Body(body), file);
  });
}

// Folders move the same way as files; this method only adds its own log line.
int SkerrowBiz::MoveDir(const char *id, const char *target, _FS_FILE_V2 *file, char **extra) {
  FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s id [%s], target [%s] file->filename[%s]", Tag("MoveDir").c_str(),
            id ? id : "", target ? target : "", file ? file->filename.c_str() : "");
  return Move(id, target, file, extra);
}

// A null parent creates the folder under the root. The empty "folder" member marks the new item as
// a folder, and *entry is overwritten from the service's answer, id included.
int SkerrowBiz::CreateDirectoryW(const char *parent, _FS_FILE_V2 *entry, char **extra) {
  const std::string tag = Tag("CreateDirectoryW");
  const char *const op = tag.c_str();
  return WithFailureText(extra, [&] {
    if (Unsafe(op, parent)) return static_cast<int>(INVALID_NAME);
    if (!entry) return static_cast<int>(INVALID_PARAMETER);
    if (IsUnsafeItemName(entry->filename)) return static_cast<int>(INVALID_NAME);
    JsonObject body;
    body.Set("folder", JsonObject());
    body.Set("name", entry->filename);
    const std::string text = Body(body);
    FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s json body [%s]", op, text.c_str());
    return Request(
        op,
        [&](SkerrowBizCURL &h, const ServiceState &s) {
          h.SetURL((BuildItemUrl(s, parent) + "/children").c_str());
          h.SetHeader("Content-Type", "application/json; charset=UTF-8");
          return h.PerformString(text);
        },
        [&](const CURLResponse &r, const ServiceState &) {
          FillData(ParseBody(r), entry);
          return static_cast<int>(SUCCESS);
        });
  });
}

// Always looks the item up for its eTag first, since no record is passed, so each delete costs one
// extra request. The empty upload sends no body.
int SkerrowBiz::Delete(const char *id, char **) {
  const std::string tag = Tag("Delete");
  const char *const op = tag.c_str();
  return GuardedCall([&] {
    if (!AcceptItemId(op, id)) return static_cast<int>(INVALID_NAME);
    std::string etag;
    if (ETagOf(id, nullptr, &etag) != SUCCESS) return static_cast<int>(FAILED);
    return Request(
        op,
        [&](SkerrowBizCURL &h, const ServiceState &s) {
          h.SetURL(BuildItemUrl(s, id).c_str());
          h.SetMethod("DELETE");
          if (!etag.empty()) h.SetHeader("if-match", etag);
          return h.PerformUpload(nullptr, nullptr, 0);
        },
        [&](const CURLResponse &, const ServiceState &) { return static_cast<int>(SUCCESS); });
  });
}

// Folders are deleted like files, through the same eTag lookup.
int SkerrowBiz::DeleteDirectory(const char *id, char **extra) { return Delete(id, extra); }
