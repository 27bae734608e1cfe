// The MLSD fact reader and the DOS-mode pair on arbitrary bytes.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "plugins/ftp/listing/dos_list.h"
#include "plugins/ftp/listing/mlsx_facts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view line(reinterpret_cast<const char *>(data), size);
  _FS_FILE_V2 facts;
  ParseMlsxFacts(line, &facts);
  if (!facts.modtime.empty() && facts.modtime.size() != 24) std::abort();
  IsListHeaderLine(line);
  _FS_FILE_V2 dos;
  if (ParseDosListLine(line, &dos) && dos.filename.empty()) std::abort();
  return 0;
}
