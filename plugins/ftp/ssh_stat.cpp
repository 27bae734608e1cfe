/*
 * Opens a libssh2 session of its own, in this order: the url's host and port are read with
 * libcurl's parser, a TCP socket is connected, the handshake is made, the host key is checked
 * against the known-hosts file, the user signs in, and SFTP is started. Stat, RealPath, List and
 * SetTimes are each one blocking SFTP request. Any failure goes through Failure, which fills
 * failure_, answered_ and status_ for FailureText, Answered and Status and tells a missing item
 * (17) from any other failure (1). The destructor takes down the SFTP channel, the session and the
 * socket in the reverse of their making.
 */
#include "plugins/ftp/ssh_stat.h"

#include <curl/curl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

#include "plugins/ftp/known_hosts.h"

namespace ftp {
namespace {

std::mutex g_knownHostsMutex;  // one writer of a known-hosts file at a time

// Sessions may be opened on several threads; call_once makes libssh2's global setup happen just
// once in the process.
void InitLibssh2() {
  static std::once_flag once;
  std::call_once(once, [] { libssh2_init(0); });
}

// Host and port of the url (port 22 when none is written).
bool HostAndPort(const std::string &url, std::string *host, int *port) {
  CURLU *parsed = curl_url();
  if (!parsed) return false;
  bool ok = curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
  char *text = nullptr;
  if (ok && curl_url_get(parsed, CURLUPART_HOST, &text, 0) == CURLUE_OK && text) {
    *host = text;
    // An IPv6 literal comes back in brackets: "[::1]" becomes "::1", the form getaddrinfo takes.
    if (host->size() > 2 && host->front() == '[' && host->back() == ']')
      *host = host->substr(1, host->size() - 2);
  } else {
    ok = false;
  }
  curl_free(text);
  // Reset so that a port lookup which fails without setting `text` does not hand the host's
  // already freed pointer to curl_free a second time.
  text = nullptr;
  *port = 22;
  // Without a port written, libcurl reports none here (no default is asked for), so 22 stands.
  if (ok && curl_url_get(parsed, CURLUPART_PORT, &text, 0) == CURLUE_OK && text)
    *port = std::atoi(text);
  curl_free(text);
  curl_url_cleanup(parsed);
  return ok;
}

// Tries each resolved address in turn, IPv4 or IPv6, and keeps the first that connects. Returns -1
// when the name does not resolve or no address connects. SOCK_CLOEXEC keeps the socket out of
// child processes.
int ConnectSocket(const std::string &host, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *found = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return -1;
  int fd = -1;
  for (addrinfo *a = found; a; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    if (connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
      // One small request waits for one answer: no coalescing delay.
      const int on = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      break;
    }
    close(fd);
    fd = -1;
  }
  freeaddrinfo(found);
  return fd;
}

// libssh2_knownhost_addc needs the key's type among its bits to write the right key type into the
// file; a type not listed maps to UNKNOWN.
int KnownHostKeyBit(int hostKeyType) {
  switch (hostKeyType) {
    case LIBSSH2_HOSTKEY_TYPE_RSA:
      return LIBSSH2_KNOWNHOST_KEY_SSHRSA;
    case LIBSSH2_HOSTKEY_TYPE_DSS:
      return LIBSSH2_KNOWNHOST_KEY_SSHDSS;
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_256:
      return LIBSSH2_KNOWNHOST_KEY_ECDSA_256;
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_384:
      return LIBSSH2_KNOWNHOST_KEY_ECDSA_384;
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_521:
      return LIBSSH2_KNOWNHOST_KEY_ECDSA_521;
    case LIBSSH2_HOSTKEY_TYPE_ED25519:
      return LIBSSH2_KNOWNHOST_KEY_ED25519;
    default:
      return LIBSSH2_KNOWNHOST_KEY_UNKNOWN;
  }
}

// The server's key against the file: true when known, or unknown and now
// recorded; false for a changed key or any failure.
bool HostKeyAccepted(LIBSSH2_SESSION *session, const std::string &path, const std::string &host,
                     int port, std::string *error) {
  size_t length = 0;
  int type = 0;
  const char *key = libssh2_session_hostkey(session, &length, &type);
  if (!key) {
    *error = "no host key";
    return false;
  }
  // Held from reading the file to writing it, so two sessions that record keys at the same time
  // cannot lose each other's entry.
  std::lock_guard<std::mutex> lock(g_knownHostsMutex);
  LIBSSH2_KNOWNHOSTS *known = libssh2_knownhost_init(session);
  if (!known) {
    *error = "known hosts unavailable";
    return false;
  }
  // The result is not checked: when no file can be read, the collection stays empty, the check
  // finds nothing, and the key is recorded by writing the file.
  libssh2_knownhost_readfile(known, path.c_str(), LIBSSH2_KNOWNHOST_FILE_OPENSSH);
  const int typeMask = LIBSSH2_KNOWNHOST_TYPE_PLAIN | LIBSSH2_KNOWNHOST_KEYENC_RAW;
  // Port 22 is passed as -1 so that a plain "host" entry matches; any other port is matched as
  // "[host]:port", which is also the name recorded below (for example "[h]:2222").
  const int check = libssh2_knownhost_checkp(known, host.c_str(), port == 22 ? -1 : port, key,
                                             length, typeMask, nullptr);
  bool accepted = false;
  if (check == LIBSSH2_KNOWNHOST_CHECK_MATCH) {
    accepted = true;
  } else if (check == LIBSSH2_KNOWNHOST_CHECK_NOTFOUND) {
    const std::string name = port == 22 ? host : "[" + host + "]:" + std::to_string(port);
    accepted = libssh2_knownhost_addc(known, name.c_str(), nullptr, key, length, nullptr, 0,
                                      typeMask | KnownHostKeyBit(type), nullptr) == 0 &&
               libssh2_knownhost_writefile(known, path.c_str(),
                                           LIBSSH2_KNOWNHOST_FILE_OPENSSH) == 0;
    // A mismatch and a failed check alike end in refusal in the branch below, with no change to
    // the file.
    if (!accepted) *error = "the host key could not be recorded";
  } else {
    *error = "the host key differs from the recorded one";
  }
  libssh2_knownhost_free(known);
  return accepted;
}

// Keyboard-interactive answers: the password for every prompt.
void AnswerWithPassword(const char *, int, const char *, int, int count,
                        const LIBSSH2_USERAUTH_KBDINT_PROMPT *,
                        LIBSSH2_USERAUTH_KBDINT_RESPONSE *responses, void **abstract) {
  // The password arrives through the session's abstract pointer, which Open sets only around the
  // keyboard-interactive call. Each answer is strdup'ed because libssh2 frees the response texts
  // itself; a failed copy leaves a null text of length 0.
  const std::string *password = static_cast<const std::string *>(*abstract);
  for (int i = 0; i < count; ++i) {
    responses[i].text = strdup(password ? password->c_str() : "");
    responses[i].length = responses[i].text ? static_cast<unsigned>(std::strlen(responses[i].text)) : 0;
  }
}

}  // namespace

std::unique_ptr<SshStatSession> SshStatSession::Open(const Settings &settings, std::string *error) {
  InitLibssh2();
  std::string host;
  int port = 22;
  if (!HostAndPort(Setting(settings, "url"), &host, &port)) {
    *error = "unreadable url";
    return nullptr;
  }
  // Each early return below destroys `s`, and its destructor releases whatever had been made so
  // far.
  std::unique_ptr<SshStatSession> s(new SshStatSession());
  s->socket_ = ConnectSocket(host, port);
  if (s->socket_ < 0) {
    *error = "cannot connect";
    return nullptr;
  }
  s->session_ = libssh2_session_init();
  if (!s->session_) {
    *error = "no session";
    return nullptr;
  }
  // Blocking calls with a 60-second wait, which transfers change for their own span and then set
  // back.
  libssh2_session_set_blocking(s->session_, 1);
  libssh2_session_set_timeout(s->session_, kCallTimeoutMs);
  if (libssh2_session_handshake(s->session_, s->socket_) != 0) {
    *error = "handshake failed";
    return nullptr;
  }
  // The key is checked before any credential is sent, so a host whose key changed never receives
  // the password.
  if (!HostKeyAccepted(s->session_, KnownHostsPath(settings), host, port, error)) return nullptr;

  const std::string user = Setting(settings, "user");
  const std::string keyFile = Setting(settings, "key_file");
  const std::string password = Setting(settings, "pwd");
  int signedIn = -1;
  // A configured key file decides the sign-in; the password is then not tried at all.
  if (!keyFile.empty()) {
    const std::string passphrase = Setting(settings, "passphrase");
    signedIn = libssh2_userauth_publickey_fromfile_ex(
        s->session_, user.c_str(), static_cast<unsigned>(user.size()), nullptr, keyFile.c_str(),
        passphrase.empty() ? nullptr : passphrase.c_str());
  } else {
    signedIn = libssh2_userauth_password_ex(s->session_, user.c_str(),
                                            static_cast<unsigned>(user.size()), password.c_str(),
                                            static_cast<unsigned>(password.size()), nullptr);
    // A server that refuses plain password sign-in may still take the same password through
    // keyboard-interactive prompts.
    if (signedIn != 0) {
      void **abstract = libssh2_session_abstract(s->session_);
      // The pointer held before is put back afterwards; `password` lives until Open returns, so it
      // outlasts the callback.
      void *saved = *abstract;
      *abstract = const_cast<std::string *>(&password);
      signedIn = libssh2_userauth_keyboard_interactive_ex(
          s->session_, user.c_str(), static_cast<unsigned>(user.size()), AnswerWithPassword);
      *abstract = saved;
    }
  }
  if (signedIn != 0) {
    *error = "sign-in refused";
    return nullptr;
  }
  s->sftp_ = libssh2_sftp_init(s->session_);
  if (!s->sftp_) {
    *error = "no sftp subsystem";
    return nullptr;
  }
  return s;
}

SshStatSession::~SshStatSession() {
  if (sftp_) libssh2_sftp_shutdown(sftp_);
  if (session_) {
    libssh2_session_disconnect(session_, "bye");
    libssh2_session_free(session_);
  }
  if (socket_ >= 0) close(socket_);
}

namespace {

// Words for the SFTP status codes a server answers a refused request with.
const char *SftpStatusText(unsigned long status) {
  switch (status) {
    case LIBSSH2_FX_NO_SUCH_FILE: return "no such file or folder";
    case LIBSSH2_FX_PERMISSION_DENIED: return "permission denied";
    case LIBSSH2_FX_FAILURE: return "the server's operation failed";
    case LIBSSH2_FX_BAD_MESSAGE: return "the server took the request for a bad message";
    case LIBSSH2_FX_NO_CONNECTION: return "no connection";
    case LIBSSH2_FX_CONNECTION_LOST: return "the connection was lost";
    case LIBSSH2_FX_OP_UNSUPPORTED: return "the server does not support the operation";
    case LIBSSH2_FX_NO_SUCH_PATH: return "no such path";
    case LIBSSH2_FX_NOT_A_DIRECTORY: return "not a folder";
    case LIBSSH2_FX_NO_MEDIA: return "no medium";
    case LIBSSH2_FX_NO_SPACE_ON_FILESYSTEM: return "no space left on the server's disk";
    case LIBSSH2_FX_QUOTA_EXCEEDED: return "quota exceeded";
    case LIBSSH2_FX_WRITE_PROTECT: return "write-protected";
    case LIBSSH2_FX_LOCK_CONFLICT: return "locked";
    case LIBSSH2_FX_INVALID_FILENAME: return "invalid name";
    case LIBSSH2_FX_LINK_LOOP: return "a loop of links";
    default: return "refused";
  }
}

}  // namespace

// Only an SFTP status counts as the server's answer, and even then not NO_CONNECTION or
// CONNECTION_LOST, which say nothing of the item. For example, status 2 gives "no such file or
// folder (SFTP status 2)", sets answered_ and returns 17. A timeout or a dropped socket leaves
// answered_ false and status_ 0 and returns 1.
int SshStatSession::Failure(int rc) {
  answered_ = rc == LIBSSH2_ERROR_SFTP_PROTOCOL;
  status_ = 0;
  if (rc == LIBSSH2_ERROR_SFTP_PROTOCOL) {
    const unsigned long status = libssh2_sftp_last_error(sftp_);
    status_ = status;
    answered_ = status != LIBSSH2_FX_NO_CONNECTION && status != LIBSSH2_FX_CONNECTION_LOST;
    failure_ = std::string(SftpStatusText(status)) + " (SFTP status " + std::to_string(status) + ")";
    return status == LIBSSH2_FX_NO_SUCH_FILE ? 17 : 1;
  }
  char *message = nullptr;
  libssh2_session_last_error(session_, &message, nullptr, 0);
  // An empty library message falls back to the numeric code, as in "the SSH session failed (-9)".
  failure_ = message && *message ? message : "the SSH session failed (" + std::to_string(rc) + ")";
  return 1;
}

int SshStatSession::Stat(const std::string &path, LIBSSH2_SFTP_ATTRIBUTES *attributes) {
  const std::string target = path.empty() ? "." : path;
  // Zeroed so that the flags show only what the server actually filled in.
  std::memset(attributes, 0, sizeof *attributes);
  const int rc = libssh2_sftp_stat_ex(sftp_, target.c_str(), static_cast<unsigned>(target.size()),
                                      LIBSSH2_SFTP_STAT, attributes);
  return rc == 0 ? 0 : Failure(rc);
}

int SshStatSession::RealPath(const std::string &path, std::string *canonical) {
  const std::string target = path.empty() ? "." : path;
  char buffer[4096];
  const int n = libssh2_sftp_symlink_ex(sftp_, target.c_str(), static_cast<unsigned>(target.size()),
                                        buffer, sizeof buffer, LIBSSH2_SFTP_REALPATH);
  // A non-negative result is the length of the name; the text is taken by that length, not up to a
  // NUL.
  if (n < 0) return Failure(n);
  canonical->assign(buffer, static_cast<size_t>(n));
  return 0;
}

int SshStatSession::List(const std::string &path, std::vector<Entry> *entries) {
  const std::string target = path.empty() ? "." : path;
  LIBSSH2_SFTP_HANDLE *folder =
      libssh2_sftp_open_ex(sftp_, target.c_str(), static_cast<unsigned>(target.size()), 0, 0,
                           LIBSSH2_SFTP_OPENDIR);
  // A failed open leaves its reason in the session's last error, which carries the SFTP status
  // when the server answered.
  if (!folder) return Failure(libssh2_session_last_errno(session_));
  int result = 0;
  char name[4096];
  for (;;) {
    Entry entry;
    // Cleared for each entry so that a reply without some attributes does not inherit the previous
    // entry's.
    std::memset(&entry.attributes, 0, sizeof entry.attributes);
    const int n = libssh2_sftp_readdir_ex(folder, name, sizeof name, nullptr, 0, &entry.attributes);
    // 0 is the end of the folder; a failure part way through keeps the entries read before it.
    if (n == 0) break;
    if (n < 0) {
      result = Failure(n);
      break;
    }
    entry.name.assign(name, static_cast<size_t>(n));
    entries->push_back(std::move(entry));
  }
  // Closed after a failure as well; the first failure's result is what is returned.
  libssh2_sftp_closedir(folder);
  return result;
}

int SshStatSession::SetTimes(const std::string &path, int64_t accessed, int64_t modified) {
  LIBSSH2_SFTP_ATTRIBUTES attributes;
  std::memset(&attributes, 0, sizeof attributes);
  // Only the time flag is set, so the server changes the two times and leaves size, owner and
  // permissions alone.
  attributes.flags = LIBSSH2_SFTP_ATTR_ACMODTIME;
  attributes.atime = static_cast<unsigned long>(accessed);
  attributes.mtime = static_cast<unsigned long>(modified);
  const int rc = libssh2_sftp_stat_ex(sftp_, path.c_str(), static_cast<unsigned>(path.size()),
                                      LIBSSH2_SFTP_SETSTAT, &attributes);
  return rc == 0 ? 0 : Failure(rc);
}

}  // namespace ftp
