#pragma once
// Runs one libcurl transfer on a connection's own multi handle, waking at
// least every few milliseconds while nothing happens.
//
// libcurl (7.88) can wait on the wrong socket of an FTPS transfer: after the
// data connection's TLS hello it may send its own TYPE command and then poll
// only the data socket, whose handshake the server starts only once the STOR
// or RETR that waits for that TYPE reply arrives. curl_easy_perform then
// sleeps until some internal timer or its one-second poll limit ends, on
// every new control connection. Driving the handle ourselves and never
// sleeping long while idle lets libcurl read the reply that is already there.
#include <curl/curl.h>

#include <memory>

namespace ftp {

class PacedPerform {
 public:
  PacedPerform() = default;
  PacedPerform(const PacedPerform &) = delete;
  PacedPerform &operator=(const PacedPerform &) = delete;

  // Runs the easy handle's transfer to its end; returns its result as
  // curl_easy_perform would. The connections it opens stay in this object's
  // cache for the next call, until Reset or destruction (which closes them,
  // FTP with QUIT). Called by the one thread that holds the connection.
  CURLcode Run(CURL *easy);
  // Whether the last Run left its connection open in the cache (libcurl
  // closes one it takes for broken).
  bool KeptConnection() const { return kept_; }
  // Closes the cached connections (FTP with QUIT). Not while Run runs.
  void Reset() {
    multi_.reset();
    kept_ = false;
  }

 private:
  struct MultiCleanup {
    void operator()(CURLM *multi) const { curl_multi_cleanup(multi); }
  };
  std::unique_ptr<CURLM, MultiCleanup> multi_;
  bool kept_ = false;
};

}  // namespace ftp
