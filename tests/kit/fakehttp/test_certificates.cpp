/*
 * Creates a temporary certificate authority and a server certificate signed by it by running the
 * openssl command three times through RunQuietly. RunQuietly spawns each program directly and
 * reports only whether it exited with 0.
 */
#include "tests/kit/fakehttp/test_certificates.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <stdexcept>

extern char **environ;

bool RunQuietly(const std::vector<std::string> &argv) {
  std::vector<char *> args;
  // posix_spawnp takes non-const char pointers; the strings in argv outlive the spawn call.
  for (const std::string &arg : argv) args.push_back(const_cast<char *>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stdout and stderr go to /dev/null, so openssl's output stays out of the test log.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  // waitpid is retried until it reports the child, for example after an interrupted wait.
  while (waitpid(pid, &status, 0) < 0) {
  }
  // A child ended by a signal counts as a failure, just like a nonzero exit.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TestCertificates::TestCertificates(const std::string &folder)
    : caFile(folder + "/ca.pem"),
      caKey(folder + "/ca.key"),
      certificateFile(folder + "/server.pem"),
      keyFile(folder + "/server.key") {
  const std::string request = folder + "/server.csr";
  const std::string extensions = folder + "/server.ext";
  // The extension file must exist before the third step, which reads it when signing.
  std::ofstream(extensions) << "subjectAltName=IP:127.0.0.1,IP:127.0.0.2\n"
                               "basicConstraints=critical,CA:FALSE\n"
                               "keyUsage=critical,digitalSignature\n"
                               "extendedKeyUsage=serverAuth\n";
  // The steps are chained with &&, so a failure skips the later ones. First comes a self-signed
  // CA, then a key and a signing request, then the CA signs the request with the extensions
  // written above.
  const bool made =
      RunQuietly({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                  "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", caKey, "-out", caFile,
                  "-days", "2", "-subj", "/CN=Quillfern Test CA", "-addext",
                  "basicConstraints=critical,CA:TRUE", "-addext",
                  "keyUsage=critical,keyCertSign,cRLSign"}) &&
      RunQuietly({"openssl", "req", "-new", "-newkey", "ec", "-pkeyopt",
                  "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", keyFile, "-out", request,
                  "-subj", "/CN=127.0.0.1"}) &&
      RunQuietly({"openssl", "x509", "-req", "-in", request, "-CA", caFile, "-CAkey", caKey,
                  "-set_serial", "2", "-days", "2", "-extfile", extensions, "-out",
                  certificateFile});
  if (!made) throw std::runtime_error("openssl could not make the test certificates");
}
