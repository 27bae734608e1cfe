/*
 * Makes a random test password and the sign-in file lines the test web servers read, then places
 * files and folders for them. The htdigest line writes the hex MD5 of user:realm:password. The
 * htpasswd line writes the base64 of the password's raw SHA-1. WriteServerFile and MakeFolderOf
 * put results on disk with the given mode and owner.
 */
#include "tests/kit/fileservers/web_sign_in_files.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <vector>

namespace {

// Two lowercase hex digits per byte, high half first: byte 0xA5 gives "a5", so n bytes give 2n
// characters.
std::string Hex(const unsigned char *bytes, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

// Returns the raw digest bytes, not hex: 16 for MD5 and 20 for SHA-1, as EVP_Digest sets length.
std::string Digest(const EVP_MD *md, const std::string &text) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  EVP_Digest(text.data(), text.size(), out, &length, md, nullptr);
  return std::string(reinterpret_cast<char *>(out), length);
}

std::string Base64(const std::string &bytes) {
  // Four characters per started group of three bytes, plus one for the NUL that EVP_EncodeBlock
  // writes: 20 SHA-1 bytes need 4*7+1 = 29. The count it returns leaves the NUL out.
  std::vector<unsigned char> out(4 * ((bytes.size() + 2) / 3) + 1);
  const int n = EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char *>(bytes.data()),
                                static_cast<int>(bytes.size()));
  return std::string(reinterpret_cast<char *>(out.data()), static_cast<size_t>(n));
}

}  // namespace

std::string RandomTestPassword() {
  unsigned char bytes[12];
  // 12 random bytes give 24 hex digits, so the password is always 27 characters.
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random bytes");
  return "pw-" + Hex(bytes, sizeof bytes);
}

std::string HtdigestLine(const std::string &user, const std::string &realm,
                         const std::string &password) {
  const std::string md5 = Digest(EVP_md5(), user + ":" + realm + ":" + password);
  return user + ":" + realm + ":" +
         Hex(reinterpret_cast<const unsigned char *>(md5.data()), md5.size()) + "\n";
}

std::string HtpasswdShaLine(const std::string &user, const std::string &password) {
  return user + ":{SHA}" + Base64(Digest(EVP_sha1(), password)) + "\n";
}

void WriteServerFile(const std::string &path, const std::string &text, mode_t mode) {
  std::ofstream(path) << text;
  chmod(path.c_str(), mode);
}

void MakeFolderOf(const std::string &path, const char *user) {
  passwd *owner = getpwnam(user);
  if (!owner) throw std::runtime_error(std::string("the server's user ") + user + " does not exist");
  mkdir(path.c_str(), 0755);
  chmod(path.c_str(), 0755);
  if (chown(path.c_str(), owner->pw_uid, owner->pw_gid) != 0)
    throw std::runtime_error("cannot give " + path + " to " + user);
}
