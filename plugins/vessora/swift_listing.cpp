// Listing a folder and reading the record of one item.
#include <json/value.h>

#include <memory>

#include "common/aerror.h"
#include "common/iso_time.h"
#include "common/json_object.h"
#include "plugins/frame/busy_reply.h"
#include "plugins/frame/item_id.h"
#include "plugins/frame/page_guard.h"
#include "plugins/frame/request_outcome.h"
#include "plugins/frame/response_headers.h"
#include "plugins/frame/url_path.h"
#include "plugins/vessora/swift.h"

namespace {

// Content type that marks a folder object. The match is exact text equality, so a type with
// anything appended counts as a file.
const char kDirectoryType[] = "application/directory";

// A size text of a header as a number; -1 when it is not one.
int64_t SizeFromText(const std::string &text) {
  // Eighteen digits at most keeps the value below 10^18, so the multiply-and-add cannot overflow
  // int64_t. Empty text, a sign, a space or any other non-digit answers -1. For example, "1024"
  // gives 1024, while "-5" and "1e3" give -1.
  if (text.empty() || text.size() > 18) return -1;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

// The answer of a folder with no entries: its own object decides.
int EmptyFolderAnswer(const char *op, const SwiftSession &session, const std::string &container,
                      const std::string &path) {
  AutoPutCURL<SwiftCURL> lease(SwiftPool());
  // Trailing slashes go before the HEAD, so the path "photos/2020/" asks for the object
  // "photos/2020". Container and path are joined first and encoded together as one URL path.
  PrepareSwiftRequest(*lease, session,
                      session.storageUrl + "/" + EncodeUrlPath(container + "/" + TrimTrailingSlashes(path)));
  lease->SetHeader("Content-Length", 0);
  CURLResponse response = lease->PerformHead();
  // Only a completed request answered 404 becomes PATH_NOT_FOUND, with the store's failure text
  // noted. Every other answer, a 2xx for an existing folder object included, is judged by
  // RequestOutcome like any other request.
  if (response.code == CURLE_OK && response.status == 404) {
    FRAME_LOG(LOG_WARNING, "[PROTOCOL  ] %s folder not found : %s", op, lease->GetLastURL().c_str());
    NoteFailureText(FailureText(response));
    return PATH_NOT_FOUND;
  }
  return RequestOutcome(op, *lease, response);
}

}  // namespace

// Adds the items under id to list, one page after another, until the store sends an empty page.
// With skipNested, only direct children are added. An empty id lists the storage URL itself. Any
// other id is split into a container and a path, and the container's URL is asked with the path as
// a query.
int Swift::GetFileListInternal(const std::string &id, IFileList *list, bool skipNested) {
  static const char op[] = "Swift::GetFileListInternal";
  FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s id: [%s]", op, id.c_str());
  if (!list) return INVALID_PARAMETER;
  const auto s = Session();
  std::string container, path, url;
  if (!id.empty()) {
    SplitContainerPath(id, &container, &path);
    // The trailing slash makes the nested check below measure from just after the folder's own
    // slash: "a/b" becomes "a/b/".
    if (!path.empty() && path.back() != '/') path += '/';
    url = ObjectUrl(*s, container);
  } else {
    url = s->storageUrl;
  }

  // An empty marker means the first page is asked without one. After that it holds the last raw
  // name of the previous page.
  std::string marker;
  // Tells an empty folder, which has no items on its very first page, apart from the normal end of
  // a longer listing.
  bool firstPage = true;
  // Pages follow the name of the last item: a marker, or a name, that comes
  // again means the store repeats itself.
  PageGuard guard(op, id);
  for (;;) {
    // A marker that was already followed ends the listing as FAILED instead of looping.
    if (!guard.Follow(marker)) return FAILED;
    // A lease per attempt: each one carries the proxy and the 60 s low-speed
    // time. A page the store answers busy, or that is cut, is asked again.
    BusyRetry busy(op, Waits());
    std::unique_ptr<AutoPutCURL<SwiftCURL>> lease;
    CURLResponse response;
    do {
      // Each attempt gets a fresh lease prepared from scratch. Reassigning the unique_ptr lets go
      // of the previous attempt's lease.
      lease = std::make_unique<AutoPutCURL<SwiftCURL>>(SwiftPool());
      SwiftCURL &page = **lease;
      PrepareSwiftRequest(page, *s, url);
      if (!path.empty()) page.SetParam("path", path);
      page.SetParam("format", "json");
      if (!marker.empty()) page.SetParam("marker", marker);
      page.SetHeader("Accept-Encoding", "identity");
      response = page.Perform();
    } while (busy.Again(response, (*lease)->GetLastURL()));
    const int outcome = RequestOutcome(op, **lease, response);
    // A page that still fails after the retries ends the whole listing with its code. Items from
    // earlier pages stay in list.
    if (outcome != SUCCESS) return outcome;

    const std::string text = response.BodyText();
    // A page that is no JSON array (a page cut short without a length among
    // them) fails the listing with the frame's words for it.
    JsonObject body;
    const int read = ReadingReply(op, (*lease)->GetLastURL(), [&] {
      // An empty body reads as "[]", so it ends the listing like an empty page instead of failing
      // to parse.
      body = JsonObject(text.empty() ? "[]" : text.c_str());
      if (!body.Node().isArray()) throw JSON_PARSE_FAILED;  // said in the same words
      return static_cast<int>(SUCCESS);
    });
    if (read != SUCCESS) return read;
    FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ]  %s json body [%s]", op, text.c_str());
    const Json::Value &items = body.Node();
    if (items.empty()) {
      // A folder with nothing in it exists only through its own object.
      if (firstPage && !path.empty()) return EmptyFolderAnswer(op, *s, container, path);
      // Reached at the normal end of a listing. It is also reached when the first page of a
      // container, or of the storage URL, is empty: that answers SUCCESS with no entries.
      return SUCCESS;
    }
    firstPage = false;

    // Takes each named item's raw name, including nested items that are skipped. The next page
    // therefore starts after the last name the store sent, not after the last item added.
    std::string pageMarker;
    for (const Json::Value &item : items) {
      // Entries that are not objects, or have no text name, are skipped without ending the
      // listing, and they do not move the marker.
      if (!item.isObject() || !item["name"].isString()) {
        FRAME_LOG(LOG_WARNING, "[PROTOCOL  ] %s >> item without a name. skip.", op);
        continue;
      }
      const std::string raw = item["name"].asString();
      if (!guard.Item(raw)) return FAILED;
      pageMarker = raw;  // the store's own name orders the pages
      // Leading slashes are trimmed for the item's name and id only. The untrimmed name stays the
      // marker.
      const std::string itemName = TrimLeadingSlashes(raw);
      FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s >> item_path [%s]", op, itemName.c_str());
      // The search starts right after the folder's slash. With path "a/", the name "a/b.txt" has
      // no later slash and is kept, while "a/b/c" has one at index 3 and is skipped.
      if (skipNested && itemName.find('/', path.size()) != std::string::npos) {
        FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s >> subdirectory item found. skip.", op);
        continue;
      }
      _FS_FILE_V2 record;
      try {
        // FillData throws on an unusable byte count. Such an item is logged and skipped, and the
        // rest of the page goes on.
        FillData(&record, item, container, itemName);
      } catch (...) {
        FRAME_LOG(LOG_WARNING, "[PROTOCOL  ] %s >> unreadable item [%s]. skip.", op, itemName.c_str());
        continue;
      }
      list->Add(&record);
    }
    // A page with items always asks for the next one.
    if (!guard.EndPage(true)) return FAILED;
    // The next page starts after this page's last named item.
    marker = pageMarker;
  }
}

// Fills record from one listing entry and returns itemName. An entry without content_type is a
// folder of size 0. Any other content type, or a content_type that is not text, makes a file,
// whose size comes from bytes when bytes is present. A bytes value that is negative or not an
// integer throws FAILED for the caller to catch.
std::string Swift::FillData(_FS_FILE_V2 *record, const Json::Value &item, const std::string &container,
                            const std::string &itemName) {
  static const char op[] = "Swift::FillData";
  bool folder = true;
  int64_t size = 0;
  if (item.isMember("content_type")) {
    folder = item["content_type"].isString() && item["content_type"].asString() == kDirectoryType;
    if (!folder && item.isMember("bytes")) {
      if (!item["bytes"].isIntegral() || item["bytes"].asInt64() < 0) throw FAILED;
      size = item["bytes"].asInt64();
    }
  }
  record->attr = folder ? FS_ATTR_FOLDER : FS_ATTR_FILE;
  record->size = folder ? 0 : size;
  record->filename = PathBaseName(itemName);
  std::string id = container;
  // The slash goes in only when both parts are there. For container "default", a file "a.txt" gets
  // "default/a.txt" and a folder "docs" gets "default/docs/".
  if (!container.empty() && !itemName.empty()) id += "/";
  id += itemName;
  // Folder ids always end in "/", which is the mark GetFileInfo reads back as a folder.
  if (folder && (itemName.empty() || itemName.back() != '/')) id += "/";
  record->id = id;
  // Without a text last_modified, both times are the current time, so every record carries a time.
  if (item["last_modified"].isString()) {
    record->crtime = record->modtime = item["last_modified"].asString();
  } else {
    record->crtime = record->modtime = CurrentIsoTime();
  }
  FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s file name [%s], id [%s], size[%lld], type [%d]", op,
            record->filename.c_str(), record->id.c_str(), static_cast<long long>(record->size),
            static_cast<int>(record->attr));
  return itemName;
}

// Builds out from one HEAD of the item's object, plus the id itself. The folder mark is a trailing
// slash or an id that names only a container. After that come headers for size, times and a
// directory content type. Any failing HEAD returns RequestOutcome's code and leaves out untouched.
int Swift::GetFileInfo(const char *idText, _FS_FILE_V2 *out, char **) {
  static const char op[] = "Swift::GetFileInfo";
  const std::string id = idText ? idText : "";
  FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s id [%s]", op, id.c_str());
  if (!out) return ACCESS_DENIED;
  if (id.empty()) {
    RefuseItemId(op, id, kEmptyItemIdText);
    return ACCESS_DENIED;
  }
  // The folder mark is read before trimming: "c/docs/" is a folder and is asked as "c/docs".
  const bool folder = id.back() == '/';
  const std::string path = TrimTrailingSlashes(id);
  std::string container, object;
  SplitContainerPath(path, &container, &object);

  const auto s = Session();
  AutoPutCURL<SwiftCURL> lease(SwiftPool());
  PrepareSwiftRequest(*lease, *s, ObjectUrl(*s, path));
  lease->SetHeader("Accept-Encoding", "identity");
  lease->SetHeader("Content-Length", 0);
  CURLResponse response = lease->PerformHead();
  const int outcome = RequestOutcome(op, *lease, response);
  if (outcome != SUCCESS) return outcome;

  out->id = id;
  out->size = 0;
  // A container alone, or an id ending in "/", is a folder before any header is read. The
  // content-type check below can still turn a file id into a folder, but never the reverse.
  out->attr = folder || object.empty() ? FS_ATTR_FOLDER : FS_ATTR_FILE;
  out->filename = PathBaseName(path);
  const auto headers = ResponseHeaders(response.HeaderText());
  auto found = headers.find("content-length");
  // A content-length that is not a plain digit string is ignored, and the size stays 0.
  if (found != headers.end() && SizeFromText(found->second) >= 0) out->size = SizeFromText(found->second);
  found = headers.find("last-modified");
  // Without a last-modified header, the three times in out keep whatever they held before.
  if (found != headers.end())
    out->crtime = out->lasttime = out->modtime = convert_last_modified_to_rfc3339(found->second);
  found = headers.find("content-type");
  if (found != headers.end() && found->second == kDirectoryType) out->attr = FS_ATTR_FOLDER;
  // Folders always report size 0, whatever content-length said.
  if (out->attr == FS_ATTR_FOLDER) out->size = 0;
  FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s >> file name [%s], id [%s], size[%lld], type [%d]", op,
            out->filename.c_str(), out->id.c_str(), static_cast<long long>(out->size),
            static_cast<int>(out->attr));
  return SUCCESS;
}
