#pragma once
// What libcurl's SFTP commands lack: "stat", folder entries with their
// attributes, setting times, reading a file to the end the server gives
// (ssh_file_read.cpp) and writing one whose close the server answers
// (ssh_file_write.cpp), through a libssh2 session of its own beside
// a pooled connection, to the same host, with the host key checked against
// the same known-hosts file and the same sign-in.
#include <libssh2.h>
#include <libssh2_sftp.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plugins/ftp/settings.h"
#include "plugins/ftp/ssh_pace.h"

namespace ftp {

class SshStatSession {
 public:
  // Connects to the host and port of the settings url, checks the host key
  // (an unknown key is recorded, a changed one refused) and signs in with the
  // key file or the password. Null when any step fails; *error says why.
  static std::unique_ptr<SshStatSession> Open(const Settings &settings, std::string *error);
  ~SshStatSession();
  SshStatSession(const SshStatSession &) = delete;
  SshStatSession &operator=(const SshStatSession &) = delete;

  // The attributes of `path`, links followed ("" is the starting folder):
  // 0; 17 when no such item; 1 on any other failure (the session is then
  // not to be used again).
  int Stat(const std::string &path, LIBSSH2_SFTP_ATTRIBUTES *attributes);

  // The server's canonical form of `path` ("" is the starting folder), links
  // resolved: 0, 17, 1.
  int RealPath(const std::string &path, std::string *canonical);

  // One entry of a folder: its name and attributes (links not followed).
  struct Entry {
    std::string name;
    LIBSSH2_SFTP_ATTRIBUTES attributes;
  };
  // The entries of the folder `path` ("" is the starting folder) with the
  // attributes the server sends beside each name (exact times, no request
  // per entry), "." and ".." included: 0, 17 no such folder, 1 otherwise.
  int List(const std::string &path, std::vector<Entry> *entries);
  // Sets the access and modification times of `path`: 0, 17, 1.
  int SetTimes(const std::string &path, int64_t accessed, int64_t modified);

  // Gives a piece of the file, as it comes, with the bytes per second so
  // far; false stops the read.
  using PieceTaker = std::function<bool(const char *data, size_t size, double speed)>;
  // Reads the file `path` from its first byte until the server says it
  // ends, whatever size it states for it, handing each piece to `take`:
  // 0 at the end of the file; 11 when `take` stopped it; 17 no such file;
  // 1 on any other failure (the session is then not to be used again).
  int ReadToEnd(const std::string &path, const TransferPace &pace, const PieceTaker &take);
  // Fills `buffer` with the next bytes of a file being written, at most
  // `capacity`, given the bytes per second so far: their count; 0 at the
  // end of the file; -1 stops the write.
  using PieceGiver = std::function<long(char *buffer, size_t capacity, double speed)>;
  // Writes the file `path` (made, or emptied where it stands) with the
  // bytes `give` hands out until it ends, sent ahead of the server's
  // acknowledgements, then closes it. The write is done only once the
  // server acknowledged every piece and the close: a server that stores
  // the file at its close (behind it a disk or an object store) refuses it
  // there for space, quota or its name. *opened once the server made or
  // emptied the file. 0 done; 11 when `give` stopped it; 17 no such
  // folder; 1 on any other failure, FailureText saying which step the
  // server refused and with what status (Status()).
  int WriteFile(const std::string &path, const TransferPace &pace, const PieceGiver &give,
                bool *opened);
  // Why the last call that failed did, in words ("permission denied (SFTP
  // status 3)"): the server's status, or the session's own error.
  const std::string &FailureText() const { return failure_; }
  // Whether that failure was the server's answer (an SFTP status such as
  // NO_SUCH_FILE or PERMISSION_DENIED) rather than a session that dropped
  // or timed out, which says nothing of the item.
  bool Answered() const { return answered_; }
  // The SFTP status of that failure where the server answered with one
  // (LIBSSH2_FX_*), else 0.
  unsigned long Status() const { return status_; }

 private:
  SshStatSession() = default;
  // 17 for a missing item, 1 for any other failure of a call that gave
  // `rc`; keeps its words for FailureText.
  int Failure(int rc);
  // The wait of a blocking call without an answer, as set when opened.
  static constexpr long kCallTimeoutMs = 60000;
  std::string failure_;
  bool answered_ = true;
  unsigned long status_ = 0;
  int socket_ = -1;
  LIBSSH2_SESSION *session_ = nullptr;
  LIBSSH2_SFTP *sftp_ = nullptr;
};

}  // namespace ftp
