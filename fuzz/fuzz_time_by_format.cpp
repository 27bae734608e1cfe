// ParseTimeByFormat: the input is "format\0text" (or only a text, read with
// the formats the plug-ins use).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

#include "plugins/frame/dates/time_by_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view input(reinterpret_cast<const char *>(data), size);
  // The first NUL separates the format from the text; any later NULs stay in the text.
  const size_t nul = input.find('\0');
  auto check = [](std::string_view text, std::string_view format) {
    std::tm fields{};
    const auto end = ParseTimeByFormat(text, format, &fields);
    // An end offset past the text's length aborts the run, so an out-of-range position becomes a
    // fuzz finding.
    if (end && *end > text.size()) std::abort();
  };
  if (nul != std::string_view::npos) {
    check(input.substr(nul + 1), input.substr(0, nul));
  } else {
    check(input, "%a, %d %b %Y %H:%M:%S %z");
    check(input, "%b-%d-%Y %H:%M:%S");
    // Packs many conversions into one format so each of them is tried against the same text.
    check(input, "%c %D %F %r %R %T %x %X %C%y %j %U %W %u %w %G %g %V %Z %p %e %k %l %n%t%%");
  }
  return 0;
}
