#pragma once
// The temporary names uploads store under before they are moved over the
// file's name (the file-server plug-ins' form, plugins/ftp/temporary_names.h),
// and the names this plug-in refuses or checks before it stores them. Pure;
// safe from any thread.
#include <string>

#include "plugins/ftp/temporary_names.h"

namespace webdav {

using ftp::IsUploadTemporary;

// False, with the reason in *why, for a name that cannot be stored as one
// item (empty, ".", "..", holding "/" or NUL) or could not be listed back
// after it was stored (one of the temporary form).
bool IsStorableName(const std::string &name, std::string *why);

// A name some servers refuse in request paths although they take it as a
// MOVE destination (lighttpd: control bytes; others: bytes that are not
// UTF-8): an upload asks the server about it before anything is written.
bool IsDoubtfulName(const std::string &name);

// The name for a reason text: control bytes and bytes that are not UTF-8
// written as "\xNN".
std::string PrintableName(const std::string &name);

}  // namespace webdav
