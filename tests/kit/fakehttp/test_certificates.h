#pragma once
// A throw-away certificate authority and a server certificate for 127.0.0.1
// and 127.0.0.2 (FakeHttpServer::kOtherHost), made with the openssl command
// when the object is built (EC P-256, valid two days), for TLS tests against
// FakeHttpServer. The server certificate names only those two addresses (no
// host name), so "localhost" fails the host check.
#include <string>
#include <vector>

#include "tests/kit/fakehttp/fake_http_server.h"

class TestCertificates {
 public:
  // Writes ca.pem, ca.key, server.pem, server.key into the folder; throws
  // std::runtime_error when openssl fails.
  explicit TestCertificates(const std::string &folder);

  const std::string &CaFile() const { return caFile; }
  FakeHttpServer::Tls ServerTls() const { return {certificateFile, keyFile}; }

 private:
  std::string caFile, caKey, certificateFile, keyFile;
};

// Runs a program (found on PATH) with these arguments, no shell, output
// discarded; true when it exits with 0.
bool RunQuietly(const std::vector<std::string> &argv);
