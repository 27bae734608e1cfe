#pragma once
// The sign-in files and secrets the test web servers (Apache, nginx,
// lighttpd) share: a random password, htdigest and htpasswd lines, and the
// folders the servers' own user must reach.
#include <sys/types.h>

#include <string>

// "pw-" and 24 random hexadecimal digits; throws std::runtime_error when the
// system has no random bytes.
std::string RandomTestPassword();

// "user:realm:<md5 of user:realm:password>" and a line end (htdigest).
std::string HtdigestLine(const std::string &user, const std::string &realm,
                         const std::string &password);

// "user:{SHA}<base64 of the password's SHA-1>" and a line end (htpasswd).
std::string HtpasswdShaLine(const std::string &user, const std::string &password);

// Writes the text and sets the mode.
void WriteServerFile(const std::string &path, const std::string &text, mode_t mode);

// Makes the folder (mode 0755) and gives it to the user; throws
// std::runtime_error when the user does not exist or it cannot be given.
void MakeFolderOf(const std::string &path, const char *user);
