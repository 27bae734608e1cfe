// ParseListLine on arbitrary bytes: every view it hands back lies inside the
// line, and a line it accepts names an entry.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "plugins/ftp/listing/list_line.h"

namespace {
bool Inside(std::string_view part, std::string_view whole) {
  if (part.empty()) return true;
  return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view line(reinterpret_cast<const char *>(data), size);
  ListLineRecord record;
  const int understood = ParseListLine(line, &record, 1611100800);  // 2021-01-20
  if (!Inside(record.name, line) || !Inside(record.id, line)) std::abort();
  if (understood != 0 && record.name.empty()) std::abort();
  if (understood == 0 && !record.name.empty()) std::abort();
  return 0;
}
