#pragma once
// The sign-in objects of the authorisation library and the callback their
// callers implement. Shared by the host (program, sync engine) and the
// authorisation library: the slot order below is a binary contract, one table
// of virtual operations per chain. Strings are zero-terminated UTF-8, bool is
// one byte, int is 32-bit. Results are AERROR values unless a line says
// otherwise; nothing leaves these operations as an exception.
#include <string>

#include "contract/protocol.h"  // IRefObject

class IAuthCallback_V1;

// What every sign-in object offers, including the credential form of the
// add-sync dialog: Release (IRefObject) and these five.
class IAuth : public IRefObject {
 public:
  // Copies the named result (after an expiry check) into buf: true and *len =
  // length without the zero; false when absent, expired or it does not fit
  // (*len unchanged). Any thread; takes the results lock.
  virtual bool GetValue(const char *name, char *buf, int *len) = 0;
  // Refreshes the token silently: true on success. Caller's thread, blocking.
  virtual bool Refresh() = 0;
  // The state as JSON {"args":{"client_id"}|null,"results":{...}|null} and a
  // line feed; never fails. Only before Authorize or after OnAuthResult.
  virtual std::string Save() = 0;
  // Reads "urls", "args", "cargs", "params", "results", "headers" (each
  // replaces its table); false for text that is not JSON or a member of the
  // wrong shape. A null text loads nothing and gives true.
  virtual bool Load(const char *json) = 0;
  // Starts the interactive sign-in and returns at once: true when started (one
  // OnAuthResult follows on the library's thread), false when it cannot start.
  virtual bool Authorize(IAuthCallback_V1 *callback) = 0;
 protected:
  ~IAuth() = default;
};

class IOAuth2_V1 : public IAuth {
 public:
  virtual bool SetArg(const char *name, const char *value) = 0;   // null value stores ""; true
  virtual bool RemoveArg(const char *name) = 0;                   // false when absent
  virtual bool SetCArg(const char *name, const char *value) = 0;  // null value stores ""; true
  virtual bool RemoveCArg(const char *name) = 0;                  // false when absent
  virtual void ClearCArgs() = 0;
  // kind 1 "auth", 2 "token", 3 "logout", 4 "req"; other kinds do nothing.
  virtual void SetURL(int kind, const char *url) = 0;
  virtual void SetParam(const char *name, const char *value) = 0;   // value not null
  virtual void SetHeader(const char *name, const char *value) = 0;  // value not null
 protected:
  ~IOAuth2_V1() = default;
};

class IOAuth2_V2 : public IOAuth2_V1 {
 public:
  // 7006 when absent; 3 when the value and its zero do not fit (*len
  // unchanged); else copies, *len = length without the zero, 0. No lock.
  virtual int GetResult(const char *name, char *buf, int *len) = 0;
  virtual int SetResult(const char *name, const char *value) = 0;  // always 0
 protected:
  ~IOAuth2_V2() = default;
};

// Implemented by whoever starts an interactive sign-in.
class IAuthCallback_V1 {
 public:
  // The sign-in ended: 0, 7002 AUTH_CANCEL or 7003 AUTH_FAILED. Called once
  // per successful Authorize on the library's worker thread; implementations
  // only post an event or release a semaphore.
  virtual void OnAuthResult(int error) = 0;
  // Native handle of the window that owns the sign-in window, or 0.
  virtual int GetParentWindow() = 0;
 protected:
  ~IAuthCallback_V1() = default;
};

class IAuthCallback_V2 : public IAuthCallback_V1 {
 public:
  // Look of the browser window: 289 add-sync and running sync, 428 account
  // sign-in, 35 plain web page.
  virtual int GetBrowserFlags() = 0;
 protected:
  ~IAuthCallback_V2() = default;
};

// Exports of the authorisation library that make sign-in objects: *out = a
// new object built with `name` as its base URL; true.
typedef bool (*PFN_GetOAuth)(const char *name, IOAuth2_V2 **out);
