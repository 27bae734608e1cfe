#pragma once
// One side of a sync given from the shell: a plug-in id and the side
// document that the set-up dialogs would store for it,
//   {"source": "ftp", "target": "/folder", "auth": <sign-in fields>,
//    "conf": {<option and credential keys>}}
// ("auth" may be the fields as JSON or as their text). Credentials come from
// the file only, never from the command line.
#include <string>

class Protocol;
class ProtocolRegistry;

// The plug-in whose protocol ids (separated by ";") include `id`, or whose
// library is named `id` ("webdav" for libwebdav.so); null when none is.
Protocol *FindPlugin(const ProtocolRegistry &registry, const std::string &id);

// One line per plug-in, sorted: its ids, its library name and its display
// name ("dav  (webdav)  WebDAV").
std::string PluginList(const ProtocolRegistry &registry);

// The profile side for `path` (the document with "source" set to the
// plug-in's ids and "pid" added to "conf"), as JSON text. False with *error
// when the file cannot be read or is not such a document.
bool LoadSideDocument(const std::string &path, const std::string &pluginIds,
                      const std::string &pid, std::string *side, std::string *error);
