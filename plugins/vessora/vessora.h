#pragma once
// Vessora: the protocol object of the vessora plug-in, a Swift store reached
// through the vessora account service. After the host's web sign-in,
// Connect asks the host (IProtocolAuth) for the token document, turns it
// into a bearer header, asks the account service for the store's storage
// URL and token, and starts the account job (owner and usage). All files
// live in the container "default"; the root folder is "default/".
//
// The account service's base URL is kVessoraAccountBase; the frame-wide
// setting QF_CLOUD_ENDPOINTS overrides it under the key "vessora.account"
// (and the CA file under "ca_file"), which is how tests reach a fake.
#include <memory>
#include <mutex>
#include <string>

#include "plugins/frame/about.h"
#include "plugins/vessora/swift.h"

class CURLImpl;

// The account service of the plug-in and its endpoint key.
extern const char *const kVessoraAccountBase;
extern const char *const kVessoraAccountKey;
// The one container of the store and the root folder id.
extern const char *const kVessoraRootId;

// The account base URL in force (the setting's, else the constant).
std::string VessoraAccountBase();

// The container rule: a text that does not begin with "default/" gets it put
// in front (the whole text kept); null gives "default/".
std::string VessoraContainerPath(const char *text);

class Vessora final : public Swift {
 public:
  // Registers with the manager as "vessora.dll_1.0.6.0".
  Vessora(const char *name, IProtocolManager *manager);

  // The account's "first last(e-mail)" (rule A): 0; 4 for null arguments;
  // 22 before Connect; 3 when it does not fit.
  int GetDisplayName(char *buf, int *len) override;
  // "vessora": 0.
  int GetProtocolName(const char **out) override;
  // Lists a folder ("default/" for a null or empty id), sub-folder items left out.
  int GetFileList(const char *id, IFileList *list, char **extra) override;
  int GetFileInfo(const char *id, _FS_FILE_V2 *out, char **extra) override;
  // 22 unless moves are allowed; else MoveDir for a folder record, Move otherwise.
  int Rename(const char *id, const char *target, _FS_FILE_V2 *file, char **extra) override;
  // Moves a file into target (container rule) under file->filename; 0 and *file refreshed.
  int Move(const char *id, const char *target, _FS_FILE_V2 *file, char **extra) override;
  int MoveDir(const char *id, const char *target, _FS_FILE_V2 *file, char **extra) override;
  int CreateDirectoryW(const char *parent, _FS_FILE_V2 *entry, char **extra) override;
  int Delete(const char *id, char **extra) override;
  int DeleteDirectory(const char *id, char **extra) override;
  int Read(const char *id, uint64_t offset, uint64_t length, std::shared_ptr<_FS_HANDLE> handle,
           IFetchCallback *sink, char **extra) override;
  int Upload(const char *parent, std::shared_ptr<_FS_HANDLE> handle, ICacheIO *source,
             _FS_FILE_V2 *file, int flag, char **extra) override;
  // The sign-in text of the last Connect (rule A) and the pid reported to
  // the manager: 0; 2013 before any Connect got a token; 7003 for null
  // arguments; 3 when it does not fit.
  int GetCredential(char *buf, int *len) override;
  // 0 when the account service gave the store's address and token; 7003
  // when no token can be had or the service refuses it (401, 403); 6001
  // for a token or answer document that is not JSON; 1 otherwise.
  int Connect(IProtocolAuth *auth, const char *signin) override;

  // The account service's bearer header onto a handle.
  void ApplyAuth(CURLImpl *handle) const;
  // The clock of the account jobs made by later Connects (tests).
  void SetQuotaClock(About::Clock clock);

 private:
  ~Vessora() override;
  int ConnectNow(IProtocolAuth *auth, const std::string &signin);

  mutable std::mutex stateMutex;
  IProtocolAuth *auth = nullptr;
  std::string signinText;  // as given to the last Connect
  bool hasToken = false;   // a Connect got a token document
  About::Clock clock = About::SteadyNow;
};

// The account job: owner and usage from the account service.
class AboutVessora final : public About {
 public:
  AboutVessora(std::shared_ptr<CURLAuth> auth, Clock clock);
  // GET /1.0/account (name, e-mail) and /1.0/account/usage (quota, used);
  // failures are logged and the figures kept. Never throws.
  void Process(int code) override;
  // "default/".
  std::string GetRootId() const override;

 private:
  std::shared_ptr<CURLAuth> auth;
};

// GetProtocol's factory.
IProtocol_V2 *NewVessora(const char *name, IProtocolManager *manager);
// The sign-in and option descriptions of the exports.
std::string VessoraAuthFields();
std::string VessoraOptFields();
