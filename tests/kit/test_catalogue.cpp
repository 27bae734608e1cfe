#include "tests/kit/test_catalogue.h"

#include <fstream>

bool WriteTestCatalogue(const std::string &path) {
  // The catalogue magic, then one messages block holding a single end tag.
  static const unsigned char kBytes[] = {0x3C, 0xB8, 0x64, 0x18, 0xCA, 0xEF, 0x9C, 0x95,
                                         0xCD, 0x21, 0x1C, 0xBF, 0x60, 0xA1, 0xBD, 0xDD,
                                         0x69, 0x00, 0x00, 0x00, 0x01, 0x01};
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(kBytes), sizeof(kBytes));
  return static_cast<bool>(out);
}
