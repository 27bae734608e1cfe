#pragma once
// The proxy library: sets Qt's application proxy (which every request of the
// program uses) from the saved settings, and lets the user change it.
#include <string>

class QWidget;

// Seals the proxy password for the settings file and opens it again; the
// program binds one that ties it to this device. Any thread.
class IProxySecrets {
 public:
  // The sealed text; "" when it cannot be sealed (then nothing is stored).
  virtual std::string Seal(const std::string &plain) = 0;
  // The password; "" when the text does not open (another device, damaged).
  virtual std::string Open(const std::string &sealed) = 0;

 protected:
  ~IProxySecrets() = default;
};

#define QF_PROXY_EXPORT extern "C" __attribute__((visibility("default")))

// Applies the saved proxy and checks that the account server at the base URL
// (http or https) answers through it. 0 when it does; 4 for a base URL that is
// no web address; 1 when no answer came. The GUI thread, at start-up.
QF_PROXY_EXPORT int InitProxy(const char *baseUrl);
// The proxy dialog, modal over the parent; OK saves and applies the choice.
// 0 when accepted, 1 when cancelled. The GUI thread.
QF_PROXY_EXPORT int SetProxy(QWidget *parent);
// Binds what seals the password (null: the password stays in memory for the
// run only, as before). Bound before InitProxy; the object outlives the
// library's use of it.
QF_PROXY_EXPORT void Proxy_BindSecrets(IProxySecrets *secrets);
