#pragma once
// The status line of a reply in libcurl's header text.
#include <string>

// The last status line ("HTTP/1.1 404 Not Found") of a header text that
// holds every reply received (redirects and interim replies before the
// final one): the last line that begins with "HTTP/", without its line end
// ("\r\n", "\n" or "\r"); "" when no line begins so. A header whose value
// holds "HTTP/" ("Via: HTTP/1.1 cache") is no status line. Pure.
std::string LastStatusLine(const std::string &headerText);
