/*
 * Reads the ELF header and the program header table with QFile and refuses the file at the first
 * failed check. The checks run in order: open, header length, magic, class and byte order,
 * shared-object type, machine, table bounds, then the file range of each LOAD and DYNAMIC segment.
 * The file also needs at least one LOAD segment. The first failure's reason goes to *why through
 * Fail.
 */
#include "core/plugins/elf_check.h"

#include <elf.h>

#include <QFile>
#include <cstring>

namespace {

#if defined(__x86_64__)
// The machine is chosen at compile time, so only libraries for the running processor pass.
constexpr Elf64_Half kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr Elf64_Half kMachine = EM_AARCH64;
#else
#error "add the ELF machine of this processor"
#endif

bool Fail(QString *why, const char *text) {
  if (why) *why = QString::fromLatin1(text);
  return false;
}

}  // namespace

bool IsLoadableLibraryFile(const QString &path, QString *why) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return Fail(why, "cannot be opened");
  const quint64 size = static_cast<quint64>(file.size());

  Elf64_Ehdr header;
  if (file.read(reinterpret_cast<char *>(&header), sizeof header) != sizeof header)
    return Fail(why, "too short for an ELF header");
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) return Fail(why, "not an ELF file");
  if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB)
    return Fail(why, "not a 64-bit little-endian ELF file");
  if (header.e_type != ET_DYN) return Fail(why, "not a shared object");
  if (header.e_machine != kMachine) return Fail(why, "built for another processor");
  if (header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phnum == 0)
    return Fail(why, "no usable program headers");
  const quint64 table_end =
      static_cast<quint64>(header.e_phoff) + static_cast<quint64>(header.e_phnum) * sizeof(Elf64_Phdr);
  // An offset below the header size would make the table overlap the header, so it is refused.
  if (header.e_phoff < sizeof header || table_end > size)
    return Fail(why, "program headers lie outside the file");

  if (!file.seek(static_cast<qint64>(header.e_phoff))) return Fail(why, "cannot be read");
  bool loadable = false;
  for (int i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment;
    if (file.read(reinterpret_cast<char *>(&segment), sizeof segment) != sizeof segment)
      return Fail(why, "cannot be read");
    if (segment.p_type != PT_LOAD && segment.p_type != PT_DYNAMIC) continue;
    // The offset is checked against size first, so size - p_offset cannot wrap. For example, size
    // 4096, offset 4000 and filesz 200 fails because 200 > 96.
    if (segment.p_offset > size || segment.p_filesz > size - segment.p_offset)
      return Fail(why, "truncated: a segment lies outside the file");
    // DYNAMIC segments are bounds-checked too, but only a LOAD segment makes the file loadable.
    loadable |= segment.p_type == PT_LOAD;
  }
  if (!loadable) return Fail(why, "no loadable segment");
  return true;
}
