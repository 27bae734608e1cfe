#pragma once
// The push layer: one WebSocket connection to the account's push service,
// which tells the program of sign-outs, removed profiles and devices, new
// versions and pages to open. The slot orders of IPush and IPushCallback are a
// binary contract.
//
// The service's address is the setting "PushServer" of the group named after
// the application with "Access" appended; without it, the account server's
// address ("APIServer" of that group) with ws/wss in place of http/https and
// the path "/push/". The account token goes with the opening handshake as
// "Authorization: Token <token>". Messages are JSON text frames.
#include "contract/ilogger.h"

class QObject;

// Implemented by the owner of the connection. Every call comes on the thread
// of the owner object given to GetPush (the GUI thread).
class IPushCallback {
 public:
  // The connection is open: the owner may Send.
  virtual void OnPushConnected() = 0;
  // The service refused the connection: 7003 (AUTH_FAILED) when it refused
  // the token (401/403 at the handshake, or a close for a refused token). No
  // disconnection is reported after it.
  virtual void OnPushConnectError(int error) = 0;
  // One text frame, zero-terminated UTF-8.
  virtual void OnPushMessage(const char *text) = 0;
  // The connection ended or could not be opened (other than a refused token);
  // not called after an explicit Disconnect. The owner's result is not used.
  virtual int OnPushDisconnected() = 0;
  // The account token for the handshake; read once per Connect.
  virtual const char *GetPushToken() = 0;

 protected:
  ~IPushCallback() = default;
};

class IPush {
 public:
  // Closes the connection without reporting it and frees the object. Once.
  virtual void Release() = 0;
  // Opens the connection; the outcome comes through the callback. 0 when the
  // opening started, 1 when there is no usable service address (a
  // disconnection is reported too) or a connection is already open.
  virtual int Connect(IPushCallback *callback) = 0;
  // Sends one text frame; 0 when the connection is open, else 1.
  virtual int Send(const char *text) = 0;
  // Closes the connection; no disconnection is reported for it.
  virtual void Disconnect() = 0;

 protected:
  ~IPush() = default;
};

#define QF_PUSH_EXPORT extern "C" __attribute__((visibility("default")))

// The logger of the layer's lines; null stops logging.
QF_PUSH_EXPORT void Push_BindLogger(ILogger *logger);
// *out = a new push object living on the owner's thread; 0, or 1 when none
// could be made (*out null).
QF_PUSH_EXPORT int GetPush(QObject *owner, IPush **out);

typedef int (*PFN_GetPush)(QObject *owner, IPush **out);
