#pragma once
// Which hosts are a cloud service's own, and so receive its sign-in: the
// bearer header, a client id, anything of what Connect was given. An address
// a later reply hands us (a download, an upload session, a next page) on any
// other host is still used, as it stands, without the sign-in: services give
// such addresses a permission of their own (a signed query, a session), and
// a service that refuses the bare request says so in its answer.
//
//   ServiceHosts hosts({CloudEndpoint(kApiKey, kApiBase)});
//   hosts.AddNamedAtSignIn(endpointReply.contentUrl);     // pellmoor only
//   if (hosts.Owns(downloadUrl)) bearer.Apply(&handle);
//
// Pure; copies are independent. Any thread.
#include <string>
#include <vector>

class ServiceHosts {
 public:
  // The rule: a service's own hosts are its API's hosts (any port) and every host it names at sign-in, reached by HTTPS (or the API's own scheme).
  explicit ServiceHosts(const std::vector<std::string> &apiBases);

  // Adds the host of an address the service names at sign-in. False, and
  // nothing added, when the sign-in could not go there: not an http(s) URL,
  // or plain http beside an HTTPS API.
  bool AddNamedAtSignIn(const std::string &url);

  // True when the sign-in may go to url: an absolute URL of an allowed
  // scheme on one of the hosts (compared without regard to case).
  bool Owns(const std::string &url) const;

 private:
  std::vector<std::string> schemes;  // "https", and "http" beside an http API
  std::vector<std::string> hosts;    // lower case
};
