#pragma once
// Where the cloud plug-ins send their requests. Each plug-in names its
// service base URLs as built-in constants and reads them through
// CloudEndpoint; one frame-wide setting, the environment variable
// QF_CLOUD_ENDPOINTS, overrides any of them and the CA file for every cloud
// plug-in at once, so that tests can point a plug-in at a fake host:
//
//   QF_CLOUD_ENDPOINTS={"vessora.account":"https://127.0.0.1:40123",
//                       "ca_file":"/tmp/test-ca/ca.pem"}
//
// Keys are "<plug-in>.<endpoint>" as each plug-in's header lists them;
// "ca_file" names the PEM bundle that replaces the program's cert/cacert.pem.
// Certificates are verified either way. A value that is not a JSON object, or
// a member that is not a text, is ignored.
#include <string>

class CURLImpl;

// The name of the setting.
extern const char *const kCloudEndpointsVariable;

// The override of `key` when the setting has one, else `builtIn`. Reads the
// setting at each call (no caching), so a test may change it between cases.
// Any thread (the environment must not change during the call).
std::string CloudEndpoint(const char *key, const char *builtIn);

// The CA file of the setting, "" when it names none.
std::string CloudCAFile();

// Certificate verification on the handle: the setting's CA file when it names
// one, else the program's bundle (CURLImpl::SetCABundle).
void ApplyCloudCertificates(CURLImpl &handle);
