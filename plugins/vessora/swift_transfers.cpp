// Ranged downloads and streamed uploads.
#include <string>

#include "common/aerror.h"
#include "plugins/frame/byte_range.h"
#include "plugins/frame/item_id.h"
#include "plugins/frame/response_headers.h"
#include "plugins/frame/transfer_callbacks.h"
#include "plugins/frame/url_path.h"
#include "plugins/vessora/swift.h"

// Sends one ranged GET for an object. DownloadWriteContext passes the bytes to sink, and
// FinishDownload gives the result.
int Swift::Read(const char *idText, uint64_t offset, uint64_t length,
                std::shared_ptr<_FS_HANDLE> handle, IFetchCallback *sink, char **) {
  static const char op[] = "Swift::Read";
  const std::string id = idText ? idText : "";
  FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s [%s] offset %lld, length %lld", op, id.c_str(),
            static_cast<long long>(offset), static_cast<long long>(length));
  // Only leading and repeated slashes go, so a trailing "/" stays in the object part.
  const std::string path = CollapseSlashes(TrimLeadingSlashes(id));
  std::string container, object;
  SplitContainerPath(path, &container, &object);
  if (container.empty() || object.empty()) {
    RefuseItemId(op, id, id.empty() ? kEmptyItemIdText : "the item id names no object of a container");
    return FILE_READ_FAILED;
  }
  FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s container_name [%s], object_path[%s]", op, container.c_str(),
            object.c_str());
  // Cancellation is checked here, before any request is made.
  if (handle && handle->Cancelled()) return READ_CANCELED;
  // Nothing to ask for ("bytes=a-(a-1)" is no range), unless the whole file is read.
  if (NothingToRead(sink, offset, length)) return SUCCESS;
  // The range end must fit in uint64_t. For example, offset 10 with length UINT64_MAX is refused
  // rather than wrapped.
  if (!sink || offset > UINT64_MAX - length) return INVALID_PARAMETER;

  const auto s = Session();
  AutoPutCURL<SwiftCURL> lease(SwiftPool());
  PrepareSwiftRequest(*lease, *s, ObjectUrl(*s, path));
  SetRangeHeader(*lease, offset, length, WholeFileRead(sink, offset));  // the handle asks for no encoding
  DownloadWriteContext ctx(offset, length, handle, sink, lease->GetHandle());
  lease->SetSpeedLimit(SpeedLimit());
  CURLResponse response = lease->Perform(DownloadWriteCallback, &ctx);
  return FinishDownload(op, ctx, response, *lease);
}

// Streams file->size bytes from source in one PUT to parent/filename. On success, file gets the
// path as its id, the file attribute and, when the store sent one, Last-Modified.
int Swift::Upload(const char *parentText, std::shared_ptr<_FS_HANDLE> handle, ICacheIO *source,
                  _FS_FILE_V2 *file, int, char **) {
  static const char op[] = "Swift::Upload";
  if (!file) return INVALID_PARAMETER;
  const std::string parent = parentText ? parentText : "";
  FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s id [%s], name [%s]", op, parent.c_str(), file->filename.c_str());
  if (!AcceptItemName(op, file->filename)) return INVALID_NAME;
  const std::string path = CollapseSlashes(TrimLeadingSlashes(parent + "/" + file->filename));
  std::string container, object;
  SplitContainerPath(path, &container, &object);
  // For example, parent "default" and filename "a.txt" give "default/a.txt". A path with no object
  // part inside a container is refused before any request.
  if (container.empty() || object.empty()) {
    RefuseItemId(op, parent, "the target folder names no container");
    return ACCESS_DENIED;
  }
  if (handle && handle->Cancelled()) return READ_CANCELED;
  // Size 0 needs no source, and any larger size does. Negative sizes are refused before the cast
  // to uint64_t.
  if (file->size < 0 || (file->size > 0 && !source)) return INVALID_PARAMETER;
  const uint64_t size = static_cast<uint64_t>(file->size);

  const auto s = Session();
  AutoPutCURL<SwiftCURL> lease(SwiftPool());
  PrepareSwiftRequest(*lease, *s, ObjectUrl(*s, path));
  lease->SetMethod("PUT");
  UploadReadContext ctx(handle, source, size, lease->GetHandle());
  if (handle) handle->reserved = 0;
  lease->SetSpeedLimit(SpeedLimit());
  // The declared size matches the byte count given to the read callback.
  lease->SetUploadSize(static_cast<int64_t>(size));
  CURLResponse response = lease->PerformPut(UploadReadCallback, &ctx, size);
  const int outcome = FinishUpload(op, ctx, response, *lease);
  if (outcome != SUCCESS) return outcome;

  FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s >> path [%s]", op, path.c_str());
  // The id is the collapsed path without a leading slash.
  file->id = path;
  file->attr = FS_ATTR_FILE;
  const std::string modified = ResponseHeader(response.HeaderText(), "Last-Modified");
  if (!modified.empty()) file->lasttime = file->modtime = convert_last_modified_to_rfc3339(modified);
  FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s >> file name [%s], id [%s], size[%lld], type [%d]", op,
            file->filename.c_str(), file->id.c_str(), static_cast<long long>(file->size),
            static_cast<int>(file->attr));
  return SUCCESS;
}
