#pragma once
// Object paths of the cloud plug-ins: percent-encoding for URLs and the
// slash arithmetic of ids such as "default/photos/2015/a.jpg". Below, a slash
// is "/" and a backslash "\". All pure and thread-safe.
#include <string>

// Letters A-Z a-z, digits and "/" as they are; every other byte (also "-",
// ".", "_", "~", blank and bytes above 127) as "%" and two upper-case hex digits.
std::string EncodeUrlPath(const std::string &path);

// Without every leading (trailing) slash or backslash; a text of nothing but
// slashes and backslashes is given back unchanged.
std::string TrimLeadingSlashes(const std::string &text);
std::string TrimTrailingSlashes(const std::string &text);

// Every run of two or more "/" as one (backslashes untouched).
std::string CollapseSlashes(const std::string &text);

// For a non-empty text: leading slashes trimmed, then the container is the
// part before the first "/" and the object path everything after it (maybe
// empty or ending in "/"); with no "/" left the whole text is the container.
// An empty text leaves both outputs as they were.
void SplitContainerPath(const std::string &text, std::string *container, std::string *path);

// The text after the last "/", or the whole text; "" for a text ending in "/".
std::string PathBaseName(const std::string &text);

// True for a name another storage may hand us that cannot be an object name:
// empty, ".", "..", or holding "/" or a NUL byte.
bool IsUnsafeItemName(const std::string &name);

// The URL without its query and fragment, for log lines (a signed storage or
// upload-session URL carries its secret there).
std::string UrlWithoutQuery(const std::string &url);

// "scheme://host:port" of an absolute URL (the port filled in from the
// scheme); "" when the text is not one.
std::string UrlOrigin(const std::string &url);
// The scheme and host of an absolute URL, both lower case: false when the
// text is none (no scheme or no host, or not parsable).
bool UrlSchemeAndHost(const std::string &url, std::string *scheme, std::string *host);
