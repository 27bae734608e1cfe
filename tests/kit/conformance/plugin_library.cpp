/*
 * Loads a plug-in library with dlopen and binds its eleven contract exports, and separately reads
 * the library file as a 64-bit ELF to list every symbol it exports. The symbol list lets a case
 * check that no symbol beyond PluginExportNames is exported. At reads fixed-size records from the
 * file text, bounds-checked so that a truncated or malformed file stops the scan rather than
 * reading past the end.
 */
#include "tests/kit/conformance/plugin_library.h"

#include <dlfcn.h>
#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>

const std::vector<std::string> &PluginExportNames() {
  static const std::vector<std::string> names = {
      "BindAsyncQ",         "BindLogger", "UnbindAsyncQ", "UnbindLogger",
      "GetProtocol",        "GetSupportProtocol", "FreeP", "GetProtocolVersion",
      "GetAuthType",        "GetAuthFields", "GetOptFields"};
  return names;
}

bool LoadPlugin(const std::string &path, PluginExports *out, std::string *error) {
  *out = PluginExports();
  // RTLD_NOW makes unresolved dependencies fail here rather than at a later call; RTLD_LOCAL keeps
  // the plug-in's symbols from other libraries.
  void *lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    const char *why = dlerror();
    *error = "dlopen " + path + ": " + (why ? why : "unknown error");
    return false;
  }
  bool all = true;
  // Every export is tried even after a miss, so the error names all missing ones joined by ", ",
  // and a missing slot is left null.
  auto bind = [&](const char *name, auto *slot) {
    void *p = dlsym(lib, name);
    if (!p) {
      all = false;
      *error += std::string(error->empty() ? "" : ", ") + "missing " + name;
    }
    *slot = reinterpret_cast<std::remove_pointer_t<decltype(slot)>>(p);
  };
  bind("BindAsyncQ", &out->BindAsyncQ);
  bind("BindLogger", &out->BindLogger);
  bind("UnbindAsyncQ", &out->UnbindAsyncQ);
  bind("UnbindLogger", &out->UnbindLogger);
  bind("GetProtocol", &out->GetProtocol);
  bind("GetSupportProtocol", &out->GetSupportProtocol);
  bind("FreeP", &out->FreeP);
  bind("GetProtocolVersion", &out->GetProtocolVersion);
  bind("GetAuthType", &out->GetAuthType);
  bind("GetAuthFields", &out->GetAuthFields);
  bind("GetOptFields", &out->GetOptFields);
  return all;
}

namespace {

template <typename T>
bool At(const std::string &file, uint64_t offset, T *out) {
  // Written as a subtraction so that a huge offset cannot overflow offset + sizeof(T).
  if (offset > file.size() || file.size() - offset < sizeof(T)) return false;
  memcpy(out, file.data() + offset, sizeof(T));
  return true;
}

}  // namespace

bool ExportedSymbols(const std::string &path, std::vector<std::string> *names,
                     std::string *error) {
  names->clear();
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot open " + path;
    return false;
  }
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Elf64_Ehdr eh;
  // shentsize is checked because section headers are read below as Elf64_Shdr at that stride.
  if (!At(file, 0, &eh) || memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 ||
      eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_shentsize != sizeof(Elf64_Shdr)) {
    *error = path + " is not a 64-bit ELF file";
    return false;
  }
  for (unsigned i = 0; i < eh.e_shnum; ++i) {
    Elf64_Shdr sh;
    // A truncated section header table ends the scan, which then reports no dynamic symbol table.
    if (!At(file, eh.e_shoff + uint64_t(i) * sizeof(Elf64_Shdr), &sh)) break;
    if (sh.sh_type != SHT_DYNSYM) continue;
    Elf64_Shdr strtab;
    // sh_link of the dynamic symbol section is the section index of its string table; it must lie
    // wholly inside the file.
    if (!At(file, eh.e_shoff + uint64_t(sh.sh_link) * sizeof(Elf64_Shdr), &strtab) ||
        strtab.sh_offset > file.size() || file.size() - strtab.sh_offset < strtab.sh_size)
      break;
    // An entry size of 0 gives no symbols, and the call still succeeds with an empty list.
    const uint64_t count = sh.sh_entsize ? sh.sh_size / sh.sh_entsize : 0;
    // Starts at 1 because entry 0 of an ELF symbol table is the reserved null symbol.
    for (uint64_t k = 1; k < count; ++k) {
      Elf64_Sym sym;
      if (!At(file, sh.sh_offset + k * sh.sh_entsize, &sym)) break;
      const unsigned bind = ELF64_ST_BIND(sym.st_info);
      const unsigned vis = ELF64_ST_VISIBILITY(sym.st_other);
      // Skips imports and local or hidden symbols, keeping only defined ones another module could
      // bind to.
      if (sym.st_shndx == SHN_UNDEF) continue;
      if (bind != STB_GLOBAL && bind != STB_WEAK && bind != STB_GNU_UNIQUE) continue;
      if (vis != STV_DEFAULT && vis != STV_PROTECTED) continue;
      if (sym.st_name >= strtab.sh_size) continue;
      const char *name = file.data() + strtab.sh_offset + sym.st_name;
      // strnlen bounds the name at the string table's end in case it lacks a terminator.
      names->emplace_back(name, strnlen(name, strtab.sh_size - sym.st_name));
    }
    // Only the first dynamic symbol table is read; a truncated one still returns true with the
    // names read so far.
    return true;
  }
  *error = path + " has no dynamic symbol table";
  return false;
}
