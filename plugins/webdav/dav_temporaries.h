#pragma once
// The temporary names uploads store under before they are moved over the
// file's name (the file-server plug-ins' form, plugins/ftp/temporary_names.h),
// and the names this plug-in refuses to store. Pure; safe from any thread.
#include <string>

namespace webdav {

// A name of the full temporary form ".qf-<8 hex>-<16 hex>.part". Only these
// are hidden from listings and removed when stale; a name that merely
// resembles them is an ordinary file.
bool IsUploadTemporary(const std::string &name);

// False, with the reason in *why, for a name that cannot be stored as one
// item (empty, ".", "..", holding "/" or NUL) or could not be listed back
// after it was stored (one of the temporary form).
bool IsStorableName(const std::string &name, std::string *why);

}  // namespace webdav
