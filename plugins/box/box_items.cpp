// Box folders and items: paged listings, item information, rename, move, new
// folders, delete, and ranged reads.
#include <vector>

#include "common/aerror.h"
#include "common/guarded_call.h"
#include "common/http/failure_text.h"
#include "common/iso_time.h"
#include "common/json_object.h"
#include "plugins/box/box.h"
#include "plugins/box/box_hosts.h"
#include "plugins/frame/cloud_endpoints.h"
#include "plugins/frame/curl_auth.h"
#include "plugins/frame/item_id.h"
#include "plugins/frame/page_guard.h"
#include "plugins/frame/request_outcome.h"
#include "plugins/frame/url_path.h"

namespace {

// The members asked for in listings and item requests; BoxFillData also reads id and type from
// each item.
const char *const kFields = "created_at,modified_at,size,name";

std::string Api(const std::string &path) { return CloudEndpoint(kBoxApiKey, kBoxApiHost) + path; }

// "/2.0/folders/" or "/2.0/files/" followed by the id.
std::string ItemPath(bool folder, const std::string &id) {
  return (folder ? "/2.0/folders/" : "/2.0/files/") + id;
}

// A time member as the service writes it; null gives the current time.
std::string TimeText(const JsonObject &item, const char *path) {
  const JsonObject value = item.Get(path);
  return value.IsValid() ? value.AsString() : CurrentIsoTime();
}

// An item's record as an answer about that item gives it: size cleared first.
void BoxFillItem(const JsonObject &item, _FS_FILE_V2 *record) {
  // BoxFillData writes size only for files, so without this a record that once held a file size
  // would keep it when a folder answers.
  record->size = 0;
  BoxFillData(item, record);
}

}  // namespace

// Always sets filename from the item. For any type other than folder or file (a web link, for one)
// it clears the id and writes nothing else, and GetFileList drops entries with an empty id.
void BoxFillData(const JsonObject &item, _FS_FILE_V2 *record) {
  const std::string id = item.Get("/id").AsString();
  const std::string type = item.Get("/type").AsString();
  const std::string name = item.Get("/name").AsString();
  record->filename = name;
  if (type != "folder" && type != "file") {
    record->id.clear();
    return;
  }
  // All the reads below come before any field is written, so if one of them throws, only filename
  // has changed.
  const int64_t size = type == "file" ? item.Get("/size").AsInt64() : 0;
  const std::string created = TimeText(item, "/created_at");
  const std::string modified = TimeText(item, "/modified_at");
  record->id = id;
  record->attr = type == "folder" ? FS_ATTR_FOLDER : FS_ATTR_FILE;
  if (type == "file") record->size = size;
  record->crtime = created;
  record->lasttime = record->modtime = modified;
}

// Builds {"name": name}, or {"name": name, "parent": {"id": parentId}} when a parent is given; for
// example ("a.txt", &"0") places a.txt in folder "0". Rename sends it without a parent, while
// moves, new folders and upload attributes send one.
std::string BoxNameBody(const std::string &name, const std::string *parentId) {
  JsonObject body;
  body.Set("name", name);
  if (parentId) {
    JsonObject parent;
    parent.Set("id", *parentId);
    body.Set("parent", parent);
  }
  return body.ToString();
}

// Fetches pages by offset and stops when the offset is no longer below the latest total_count. The
// guard can refuse a page offset (Follow), an item id (Item) or the end of a page (EndPage), and
// any refusal fails the whole listing.
int Box::GetFileList(const char *id, IFileList *list, char **extra) {
  static const char *const op = "Box::GetFileList";
  return WithFailureText(extra, [&] {
    if (!list) return static_cast<int>(INVALID_PARAMETER);
    const auto s = Session();
    if (!s) return static_cast<int>(FS_NEED_AUTHORIZE);
    const std::string folder = CheckedItemId(op, id, "0");
    // An empty result means CheckedItemId refused the id.
    if (folder.empty()) return static_cast<int>(INVALID_NAME);
    // Every page first: a listing that fails part-way hands nothing out.
    std::vector<_FS_FILE_V2> entries;
    PageGuard guard(op, folder);
    uint64_t offset = 0;
    uint64_t total = 0;
    do {
      // The guard is asked about each page offset before the request for it is sent.
      if (!guard.Follow(std::to_string(offset))) return static_cast<int>(FAILED);
      CURLResponse reply;
      // A page the service answers busy, or that is cut, is asked again.
      BusyRetry busy(op, Waits());
      const int rc = Send(
          op, *s->bearer,
          [&](CloudCURL &h) {
            h.SetURL(Api(ItemPath(true, folder) + "/items").c_str());
            h.SetParam("fields", kFields);
            h.SetParam("limit", kPageLimit);
            h.SetParam("offset", offset);
          },
          [](CloudCURL &h) { return h.Perform(); }, &reply, &busy);
      // A failed request is a failed listing, never an empty folder.
      if (rc != SUCCESS) return static_cast<int>(FAILED);
      const int read = ReadingReply(op, std::string(), [&] {
        JsonObject page = ParseReply(op, reply);
        // The total is read again from every page, and offset grows by the page's entry count.
        // With pages of 100, 100 and 50 against a total of 250, offset goes 100, 200, 250, and the
        // loop ends because 250 is not below 250.
        total = page.Get("/total_count").AsUInt64();
        JsonObject items = page.Get("/entries");
        // A page without an entries array throws ACCESS_VIOLATION out of the reading lambda, which
        // ends the listing.
        if (!items.IsArray()) throw ACCESS_VIOLATION;
        const unsigned count = items.Size();
        for (unsigned i = 0; i < count; ++i) {
          JsonObject item = items[static_cast<int>(i)];
          // Web links have ids too: a page answered again repeats them as well.
          if (!guard.Item(item.Get("/id").AsString())) return static_cast<int>(FAILED);
          _FS_FILE_V2 entry;
          BoxFillData(item, &entry);
          // Web links are stored here with an empty id and skipped only when the list is handed
          // out.
          entries.push_back(std::move(entry));
        }
        offset += count;
        return static_cast<int>(guard.EndPage(offset < total) ? SUCCESS : FAILED);
      });
      if (read != SUCCESS) return read;
    } while (offset < total);
    // Entries reach the list in the reverse of the order the service gave them, and entries whose
    // id BoxFillData cleared are left out.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
      if (!it->id.empty()) list->Add(&*it);
    return static_cast<int>(SUCCESS);
  });
}

// The caller's out->attr chooses between the folder and the file address, so FS_ATTR_FOLDER must
// be set before asking about a folder. The reply then refills *out through BoxFillItem.
int Box::GetFileInfo(const char *id, _FS_FILE_V2 *out, char **extra) {
  static const char *const op = "Box::GetFileInfo";
  return WithFailureText(extra, [&] {
    if (!out) return static_cast<int>(INVALID_PARAMETER);
    if (!Session()) return static_cast<int>(FS_NEED_AUTHORIZE);
    const std::string item = CheckedItemId(op, id, "0");
    if (item.empty()) return static_cast<int>(INVALID_NAME);
    return ItemRequest(
        op,
        [&](CloudCURL &h) {
          h.SetURL(Api(ItemPath((out->attr & FS_ATTR_FOLDER) != 0, item)).c_str());
          h.SetParam("fields", kFields);
        },
        [](CloudCURL &h) { return h.Perform(); }, out, BoxFillItem);
  });
}

// Sends body as JSON with the given method to the API path, and the item in the answer refills
// *out through BoxFillItem. Rename, both moves and CreateDirectoryW use it.
int Box::ChangeItem(const char *op, const char *method, const std::string &path,
                    const std::string &body, _FS_FILE_V2 *out) {
  return ItemRequest(
      op,
      [&](CloudCURL &h) {
        h.SetURL(Api(path).c_str());
        h.SetMethod(method);
        h.SetHeader("Content-Type", "application/json");
      },
      [&](CloudCURL &h) { return h.PerformString(body); }, out, BoxFillItem);
}

// The new name comes from out->filename, not from the second argument, and out->attr picks the
// folder or the file address.
int Box::Rename(const char *id, const char *, _FS_FILE_V2 *out, char **) {
  static const char *const op = "Box::Rename";
  return GuardedCall([&] {
    if (!id || !out) return static_cast<int>(INVALID_PARAMETER);
    const std::string item = CheckedItemId(op, id);
    if (item.empty()) return static_cast<int>(INVALID_NAME);
    return ChangeItem(op, "PUT", ItemPath((out->attr & FS_ATTR_FOLDER) != 0, item),
                       BoxNameBody(out->filename), out);
  });
}

// kind is the address prefix for files or folders. The body carries out->filename together with
// the target folder as parent, so a single request both moves the item and sets its name.
int Box::MoveItem(const char *op, const char *kind, const char *id, const char *target,
                  _FS_FILE_V2 *out) {
  return GuardedCall([&] {
    if (!id || !target || !out) return static_cast<int>(INVALID_PARAMETER);
    const std::string item = CheckedItemId(op, id);
    const std::string folder = CheckedItemId(op, target);
    if (item.empty() || folder.empty()) return static_cast<int>(INVALID_NAME);
    // Both ids must pass CheckedItemId, and if either is refused, no request is sent.
    return ChangeItem(op, "PUT", std::string(kind) + item, BoxNameBody(out->filename, &folder), out);
  });
}

int Box::Move(const char *id, const char *target, _FS_FILE_V2 *out, char **) {
  return MoveItem("Box::Move", "/2.0/files/", id, target, out);
}

int Box::MoveDir(const char *id, const char *target, _FS_FILE_V2 *out, char **) {
  return MoveItem("Box::MoveDir", "/2.0/folders/", id, target, out);
}

// The new folder is a POST to /2.0/folders naming entry->filename and the parent, and the answered
// folder refills *entry.
int Box::CreateDirectoryW(const char *parent, _FS_FILE_V2 *entry, char **extra) {
  static const char *const op = "Box::CreateDirectoryW";
  return WithFailureText(extra, [&] {
    if (!entry) return static_cast<int>(INVALID_PARAMETER);
    const std::string folder = CheckedItemId(op, parent, "0");
    if (folder.empty()) return static_cast<int>(INVALID_NAME);
    return ChangeItem(op, "POST", "/2.0/folders", BoxNameBody(entry->filename, &folder), entry);
  });
}

// Deleting takes no record, so only the request's outcome is returned.
int Box::DeleteItem(const char *op, const char *kind, const char *id) {
  return GuardedCall([&] {
    if (!id) return static_cast<int>(INVALID_PARAMETER);
    const std::string item = CheckedItemId(op, id);
    if (item.empty()) return static_cast<int>(INVALID_NAME);
    // No body source: the parameters ("cid") are the form-encoded body.
    return ItemRequest(
        op,
        [&](CloudCURL &h) {
          h.SetURL(Api(std::string(kind) + item).c_str());
          h.SetMethod("DELETE");
        },
        [](CloudCURL &h) { return h.PerformUpload(nullptr, nullptr); });
  });
}

int Box::Delete(const char *id, char **) { return DeleteItem("Box::Delete", "/2.0/files/", id); }

int Box::DeleteDirectory(const char *id, char **) {
  return DeleteItem("Box::DeleteDirectory", "/2.0/folders/", id);
}

int Box::Read(const char *id, uint64_t offset, uint64_t length, std::shared_ptr<_FS_HANDLE> handle,
              IFetchCallback *sink, char **extra) {
  static const char *const op = "Box::Read";
  return WithFailureText(extra, [&] {
    if (!id) return static_cast<int>(INVALID_PARAMETER);
    const std::string item = CheckedItemId(op, id);
    if (item.empty()) return static_cast<int>(INVALID_NAME);
    // Reads from the file's content address, and ReadRange delivers offset and length bytes to
    // sink.
    return ReadRange(op, Api(ItemPath(false, item) + "/content"), offset, length, handle, sink);
  });
}
