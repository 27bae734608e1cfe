#pragma once
// A plug-in library loaded with dlopen and its eleven exports, as the host
// binds them. Libraries stay loaded until the process ends, as in the host
// (a test plug-in may keep state that later loads of the same path share).
#include <string>
#include <vector>

#include "contract/exports.h"

struct PluginExports {
  PFN_BindAsyncQ BindAsyncQ = nullptr;
  PFN_BindLogger BindLogger = nullptr;
  PFN_UnbindAsyncQ UnbindAsyncQ = nullptr;
  PFN_UnbindLogger UnbindLogger = nullptr;
  PFN_GetProtocol GetProtocol = nullptr;
  PFN_GetSupportProtocol GetSupportProtocol = nullptr;
  PFN_FreeP FreeP = nullptr;
  PFN_GetProtocolVersion GetProtocolVersion = nullptr;
  PFN_GetAuthType GetAuthType = nullptr;
  PFN_GetAuthFields GetAuthFields = nullptr;
  PFN_GetOptFields GetOptFields = nullptr;
};

// The names of the eleven exports, in the host's binding order.
const std::vector<std::string> &PluginExportNames();

// Loads `path` (RTLD_NOW) and resolves the exports. On failure `*error` says
// why and false is returned; exports that resolved are filled anyway.
bool LoadPlugin(const std::string &path, PluginExports *out, std::string *error);

// Names of the symbols a shared library exports (defined, global or weak,
// default or protected visibility), read from its dynamic symbol table.
// False with `*error` when the file is not a readable 64-bit ELF.
bool ExportedSymbols(const std::string &path, std::vector<std::string> *names,
                     std::string *error);
