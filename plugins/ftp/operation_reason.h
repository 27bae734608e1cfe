#pragma once
// The extra text of an operation that fails for a reason of its own (a name
// the server's charset cannot hold, a file the server stored under another
// name): C heap text, given back through FreeMem.
#include <string>

namespace ftp {

// *extra (null until now) = a copy of `text`; nothing without extra.
void SetReason(char **extra, const std::string &text);

}  // namespace ftp
