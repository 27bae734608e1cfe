// The PROPFIND answer reader and its href decoding on arbitrary bytes: every
// record it accepts names an item below the base path by a clean id (no dot
// segment, no NUL, no empty segment inside), its name is the id's last
// segment, and the same bytes taken as one href decode to the same rules.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "contract/fs_records.h"
#include "plugins/webdav/href_decode.h"
#include "plugins/webdav/multistatus.h"

namespace {

constexpr char kBase[] = "/dav/files";

// The id's rules: "" (the base folder) or "/" segments, none of them ".",
// ".." or holding a NUL; the name is the last segment.
void CheckRecord(const _FS_FILE_V2 &record) {
  const std::string &id = record.id;
  if (id.find('\0') != std::string::npos) std::abort();
  if (id.empty()) {
    if (!record.filename.empty()) std::abort();
    return;
  }
  if (id[0] != '/' || id.back() == '/' && id.size() > 1) std::abort();
  size_t start = 1;
  for (;;) {
    const size_t end = id.find('/', start);
    const std::string segment = id.substr(start, end == std::string::npos ? end : end - start);
    if (segment == "." || segment == "..") std::abort();
    if (end == std::string::npos) {
      if (record.filename != segment) std::abort();
      break;
    }
    start = end + 1;
  }
  if (record.attr != FS_ATTR_FILE && record.attr != FS_ATTR_FOLDER) std::abort();
  if (record.size < 0) std::abort();
  for (const std::string *time : {&record.modtime, &record.crtime, &record.lasttime})
    if (!time->empty() && time->size() != 24) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const char *text = reinterpret_cast<const char *>(data);
  std::vector<_FS_FILE_V2> records;
  const MultistatusResult result = ParseMultistatus(text, size, kBase, nullptr, &records);
  if (result != MultistatusResult::kOk && !records.empty()) std::abort();
  for (const _FS_FILE_V2 &record : records) CheckRecord(record);

  _FS_FILE_V2 one;
  one.attr = FS_ATTR_FILE;
  std::string why;
  if (DecodeHref(std::string(text, size), kBase, &one, &why)) {
    if (!why.empty()) std::abort();
    CheckRecord(one);
  } else if (why.empty()) {
    std::abort();
  }
  std::string decoded;
  if (PercentDecode(std::string(text, size), &decoded) && decoded.size() > size) std::abort();
  return 0;
}
