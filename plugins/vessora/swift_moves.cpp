// Copies, moves, folders and removals.
#include "common/aerror.h"
#include "plugins/frame/file_list.h"
#include "plugins/frame/request_outcome.h"
#include "plugins/frame/response_headers.h"
#include "plugins/frame/url_path.h"
#include "plugins/vessora/swift.h"

namespace {

// CreateDirectoryW compares the HEAD's Content-Type with this exactly to tell an existing folder
// from a file.
const char kDirectoryType[] = "application/directory";

// Turns null into an empty string, so later checks only need to test for empty.
std::string Text(const char *text) { return text ? text : ""; }

// True when both the container and the object part of a path are there.
bool HasBothParts(const std::string &path) {
  std::string container, object;
  SplitContainerPath(path, &container, &object);
  // "default/a.txt" passes. A container alone does not, which keeps every change below a
  // container.
  return !container.empty() && !object.empty();
}

}  // namespace

// Moves one object by a server-side copy to targetText/filename, then deletes the source. With
// refresh, the destination's record is read back into file. A null target with an empty filename
// is refused.
int Swift::MoveInternal(const char *idText, const char *targetText, _FS_FILE_V2 *file, char **extra,
                        bool refresh) {
  static const char op[] = "Swift::MoveInternal";
  const std::string id = Text(idText);
  if (!file || id.empty() || (!targetText && file->filename.empty())) return ACCESS_DENIED;
  FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s id [%s] target [%s], filename [%s]", op, id.c_str(),
            Text(targetText).c_str(), file->filename.c_str());
  if (IsUnsafeItemName(file->filename)) return INVALID_NAME;
  // Leading and repeated slashes go from both paths. For example, id "/default//a.txt" becomes
  // "default/a.txt", and target "default/docs" with filename "b.txt" becomes "default/docs/b.txt".
  const std::string source = CollapseSlashes(TrimLeadingSlashes(id));
  const std::string destination =
      CollapseSlashes(TrimLeadingSlashes(Text(targetText) + "/" + file->filename));
  FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s src_path [%s]", op, source.c_str());
  FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s dst_path [%s]", op, destination.c_str());
  if (!HasBothParts(source) || !HasBothParts(destination)) return ACCESS_DENIED;
  // Copying an object onto itself and then removing "the source" would lose it.
  if (TrimTrailingSlashes(source) == TrimTrailingSlashes(destination))
    return refresh ? GetFileInfo(destination.c_str(), file, extra) : SUCCESS;

  const auto s = Session();
  {
    // The copy's lease lives only in this block, so it is released before Delete takes its own.
    AutoPutCURL<SwiftCURL> lease(SwiftPool());
    PrepareSwiftRequest(*lease, *s, ObjectUrl(*s, destination));
    // Encoded like a URL path: the store decodes this header, so a name
    // holding "%41" must not arrive as "A".
    lease->SetHeader("X-Copy-From", "/" + EncodeUrlPath(source));
    lease->SetHeader("Content-Length", 0);
    lease->SetMethod("PUT");
    // The PUT has an empty body and Content-Length 0. The store fills the destination from
    // X-Copy-From.
    CURLResponse response = lease->PerformPut(nullptr, nullptr, 0);
    const int outcome = RequestOutcome(op, *lease, response);
    if (outcome != SUCCESS) return outcome;
  }
  // If the copy succeeded but the delete fails, both objects remain and the answer is FAILED, not
  // Delete's own code.
  if (Delete(source.c_str(), extra) != SUCCESS) return FAILED;
  return refresh ? GetFileInfo(destination.c_str(), file, extra) : SUCCESS;
}

// Creates target/filename as a folder and moves every listed entry of id into it: folders through
// this method again, files through MoveInternal without refresh. It then removes the source folder
// and reads the new folder's record into file.
int Swift::MoveDir(const char *idText, const char *targetText, _FS_FILE_V2 *file, char **extra) {
  static const char op[] = "Swift::MoveDir";
  const std::string id = Text(idText);
  if (!file) return INVALID_PARAMETER;
  FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s id [%s], target [%s] file->filename[%s]", op, id.c_str(),
            Text(targetText).c_str(), file->filename.c_str());
  // Checked again at every level, since folder entries come back through here.
  if (!AllowMove()) {
    FRAME_LOG(LOG_WARNING, "[PROTOCOL  ] %s move not allowed by user", op);
    return ACCESS_DENIED;
  }
  if (IsUnsafeItemName(file->filename)) return INVALID_NAME;
  // from and to lose leading and trailing slashes for the checks. newdir keeps the caller's form
  // and becomes the target for the entries and for the final lookup.
  const std::string from = TrimTrailingSlashes(CollapseSlashes(TrimLeadingSlashes(id)));
  const std::string newdir = CollapseSlashes(Text(targetText) + "/" + file->filename);
  const std::string to = TrimTrailingSlashes(TrimLeadingSlashes(newdir));
  if (!HasBothParts(from)) return ACCESS_DENIED;
  // Into itself or below itself, the walk would meet what it has just moved.
  if (to == from || to.compare(0, from.size() + 1, from + "/") == 0) {
    FRAME_LOG(LOG_WARNING, "[PROTOCOL  ] %s a folder cannot move into itself", op);
    return ACCESS_DENIED;
  }

  // A fresh record, so file keeps its fields until the final GetFileInfo. An existing folder of
  // that name is reused, because CreateDirectoryW answers success for it, and any failure of the
  // create becomes FAILED.
  _FS_FILE_V2 created;
  created.filename = file->filename;
  if (CreateDirectoryW(Text(targetText).c_str(), &created, extra) != SUCCESS) return FAILED;

  // The first entry that fails stops the walk. Its code is returned and the rest stays in the
  // source.
  const int moved = ForEachEntry(op, id, [&](_FS_FILE_V2 &entry) {
    return entry.IsFolder() ? MoveDir(entry.id.c_str(), newdir.c_str(), &entry, extra)
                            : MoveInternal(entry.id.c_str(), newdir.c_str(), &entry, extra, false);
  });
  if (moved != SUCCESS) return moved;
  // Removes what is left of the source, and its folder object, only after every entry has moved.
  const int removed = DeleteDirectory(id.c_str(), extra);
  if (removed != SUCCESS) return removed;
  // The trailing "/" makes GetFileInfo report the result as a folder.
  return GetFileInfo((newdir + "/").c_str(), file, extra);
}

// Makes parent/filename as an empty object of type application/directory, once a HEAD shows
// nothing of that name. The folder's record is answered in entry.
int Swift::CreateDirectoryW(const char *parentText, _FS_FILE_V2 *entry, char **extra) {
  static const char op[] = "Swift::CreateDirectoryW";
  if (!entry) return INVALID_PARAMETER;
  const std::string parent = Text(parentText);
  FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s id [%s] file: name [%s], id [%s], attribute [%d], size [%d]",
            op, parent.c_str(), entry->filename.c_str(), entry->id.c_str(),
            static_cast<int>(entry->attr), static_cast<int>(entry->size));
  if (IsUnsafeItemName(entry->filename)) return INVALID_NAME;
  // For example, parent "default/docs/" and filename "new" give "default/docs/new".
  const std::string path =
      CollapseSlashes(TrimTrailingSlashes(TrimLeadingSlashes(parent + "/" + entry->filename)));
  if (!HasBothParts(path)) return ACCESS_DENIED;

  const auto s = Session();
  {
    // What is there already: a folder is kept as it is, a file is never
    // replaced by an empty folder object.
    AutoPutCURL<SwiftCURL> lease(SwiftPool());
    PrepareSwiftRequest(*lease, *s, ObjectUrl(*s, path));
    lease->SetHeader("Content-Length", 0);
    CURLResponse head = lease->PerformHead();
    // Something is already there. A folder answers its record without a second request, while a
    // file answers FILE_EXISTS and is left alone.
    if (ResponseOk(head)) {
      if (ResponseHeader(head.HeaderText(), "Content-Type") == kDirectoryType)
        return GetFileInfo((path + "/").c_str(), entry, extra);
      FRAME_LOG(LOG_WARNING, "[PROTOCOL  ] %s a file is in the way : %s", op, lease->GetLastURL().c_str());
      NoteFailureText("a file of that name is in the way");
      return FILE_EXISTS;
    }
    // Only a completed 404 goes on to the PUT. A libcurl failure or any other status returns
    // RequestOutcome's code.
    if (head.code != CURLE_OK || head.status != 404) return RequestOutcome(op, *lease, head);
  }
  AutoPutCURL<SwiftCURL> lease(SwiftPool());
  PrepareSwiftRequest(*lease, *s, ObjectUrl(*s, path));
  lease->SetHeader("Accept", "identity");
  lease->SetHeader("Content-Type", kDirectoryType);
  lease->SetMethod("PUT");
  CURLResponse response = lease->PerformUpload(nullptr, nullptr);
  const int outcome = RequestOutcome(op, *lease, response);
  if (outcome != SUCCESS) return outcome;
  // Read back with a trailing slash so the record is marked as a folder.
  return GetFileInfo((path + "/").c_str(), entry, extra);
}

// Sends one DELETE for the object. Trailing slashes are trimmed, so "c/docs/" deletes only the
// folder object "c/docs" and not its entries.
int Swift::Delete(const char *idText, char **) {
  static const char op[] = "Swift::Delete";
  const std::string id = Text(idText);
  FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s id [%s]", op, id.c_str());
  if (id.empty()) return ACCESS_DENIED;
  const std::string path = CollapseSlashes(TrimTrailingSlashes(TrimLeadingSlashes(id)));
  // The container holds every item: it is never removed.
  if (!HasBothParts(path)) return ACCESS_DENIED;
  const auto s = Session();
  AutoPutCURL<SwiftCURL> lease(SwiftPool());
  PrepareSwiftRequest(*lease, *s, ObjectUrl(*s, path));
  lease->SetMethod("DELETE");
  CURLResponse response = lease->Perform();
  const int outcome = RequestOutcome(op, *lease, response);
  if (outcome != SUCCESS) return outcome;
  FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s >> path [%s]", op, path.c_str());
  return SUCCESS;
}

int Swift::DeleteDirectory(const char *idText, char **extra) {
  static const char op[] = "Swift::DeleteDirectory";
  const std::string id = Text(idText);
  FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s id [%s]", op, id.c_str());
  // Only the checked form is trimmed. RemoveFolder gets the id as given.
  if (!HasBothParts(CollapseSlashes(TrimTrailingSlashes(TrimLeadingSlashes(id))))) return ACCESS_DENIED;
  return RemoveFolder(id, extra);
}

// Entries first and the folder's own object last. If any entry fails, the folder object stays.
int Swift::RemoveFolder(const std::string &id, char **extra) {
  const int removed = ForEachEntry("Swift::DeleteDirectory", id, [&](_FS_FILE_V2 &entry) {
    // Folder entries go through DeleteDirectory, so each one is checked and emptied before it is
    // removed.
    return entry.IsFolder() ? DeleteDirectory(entry.id.c_str(), extra) : Delete(entry.id.c_str(), extra);
  });
  if (removed != SUCCESS) return removed;
  return Delete(id.c_str(), extra);
}

// Lists id fully, nested items included because skipNested is false, before the first visit. What
// visit changes cannot alter the walk. The first result other than SUCCESS stops it and is
// returned.
int Swift::ForEachEntry(const char *op, const std::string &id,
                        const std::function<int(_FS_FILE_V2 &)> &visit) {
  FileList entries;
  const int listed = GetFileListInternal(id, &entries, false);
  if (listed != SUCCESS) return listed;
  for (const auto &entry : entries.Entries()) {
    FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s >> file->id [%s], file->filename[%s]", op, entry->id.c_str(),
              entry->filename.c_str());
    const int result = visit(*entry);
    if (result != SUCCESS) return result;
  }
  return SUCCESS;
}
