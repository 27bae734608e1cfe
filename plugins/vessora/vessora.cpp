/*
 * Binds the Swift store code to an account service. Connect takes a token document from the host
 * and builds a CURLAuth from it. It then asks the account service for the store's endpoint and
 * token, and publishes a new SwiftSession with one SetSession call. Move, create and upload
 * targets go through VessoraContainerPath so they land under "default/", and each operation runs
 * inside GuardedCall or WithFailureText. AboutVessora fetches the account's name, email and usage
 * with the same auth. stateMutex guards auth, signinText, hasToken and clock, which Connect,
 * GetCredential and SetQuotaClock share.
 */
#include "plugins/vessora/vessora.h"

#include <cstring>

#include "common/aerror.h"
#include "common/guarded_call.h"
#include "common/http/failure_text.h"
#include "common/json_object.h"
#include "plugins/frame/caller_buffer.h"
#include "plugins/frame/cloud_endpoints.h"
#include "plugins/frame/request_outcome.h"
#include "plugins/frame/service_hosts.h"

// Used when CloudEndpoint holds no setting under kVessoraAccountKey.
const char *const kVessoraAccountBase = "https://account.vessora.net";
const char *const kVessoraAccountKey = "vessora.account";
// VessoraContainerPath tests its eight characters as a prefix.
const char *const kVessoraRootId = "default/";

namespace {

const char kIdentity[] = "vessora.dll_1.0.6.0";
const char kProtocolId[] = "vessora";
const char kCredentialsPath[] = "/1.0/account/credentials";
const char kNoStoreText[] = "the account service's answer lacks the store's address, token or expiry";

std::string Text(const char *text) { return text ? text : ""; }

// The text member of an answer document; throws FAILED when it is missing.
std::string Member(const Json::Value &document, const char *name) {
  // Throws the AERROR FAILED. ConnectNow catches it as AERROR, and Process catches everything.
  if (!document.isObject() || !document[name].isString()) throw FAILED;
  return document[name].asString();
}

// One GET of the account service with the bearer header. Answers the HTTP
// status (0 when libcurl failed) and, for a 2xx answer, the body; failures
// are logged with `op`.
int GetAccountDocument(const char *op, const char *path, const CURLAuth *auth, std::string *body) {
  // The URL is set directly instead of through PrepareSwiftRequest, so only the auth passed in is
  // applied.
  AutoPutCURL<SwiftCURL> lease(SwiftPool());
  lease->SetURL((VessoraAccountBase() + path).c_str());
  // A null auth sends the request without credentials.
  if (auth) auth->Apply(lease.Handle());
  CURLResponse response = lease->Perform();
  if (response.code != CURLE_OK) {
    LogCurlFailure(op, lease->GetLastURL(), response);
    return 0;
  }
  // For a status outside 2xx, body is left untouched and the status is returned for the caller to
  // judge.
  if (response.status < 200 || response.status > 299)
    LogStatusFailure(op, lease->GetLastURL(), response, "");
  else
    *body = response.BodyText();
  return response.status;
}

bool Is2xx(int status) { return status >= 200 && status <= 299; }

}  // namespace

std::string VessoraAccountBase() { return CloudEndpoint(kVessoraAccountKey, kVessoraAccountBase); }

std::string VessoraContainerPath(const char *text) {
  const std::string value = Text(text);
  // For example, "docs" becomes "default/docs", "default/docs" is kept, and null becomes
  // "default/".
  if (value.compare(0, 8, kVessoraRootId) == 0) return value;
  return kVessoraRootId + value;
}

IProtocol_V2 *NewVessora(const char *name, IProtocolManager *manager) {
  return new Vessora(name, manager);
}

Vessora::Vessora(const char *name, IProtocolManager *manager) : Swift(name, manager, kIdentity) {}

Vessora::~Vessora() = default;

// Copies "name(email)" into buf. A session without about answers ACCESS_DENIED.
int Vessora::GetDisplayName(char *buf, int *len) {
  return GuardedCall([&] {
    if (!buf || !len) return static_cast<int>(INVALID_PARAMETER);
    const auto about = Session()->about;
    if (!about) return static_cast<int>(ACCESS_DENIED);
    const std::string text = about->GetDisplayName() + "(" + about->GetEmail() + ")";
    return CopyTextToBuffer(text, buf, len, BufferRule::KeepLength);
  });
}

int Vessora::GetProtocolName(const char **out) {
  if (!out) return INVALID_PARAMETER;
  *out = kProtocolId;
  return SUCCESS;
}

int Vessora::GetFileList(const char *id, IFileList *list, char **extra) {
  return WithFailureText(extra, [&] {
    FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s id: [%s]", "Vessora::GetFileList", Text(id).c_str());
    // A null or empty id lists the root, and only direct children are added.
    const std::string folder = id && *id ? id : kVessoraRootId;
    return GetFileListInternal(folder, list, true);
  });
}

int Vessora::GetFileInfo(const char *id, _FS_FILE_V2 *out, char **extra) {
  // The reason goes with a failure: only a store that says the item is not
  // there (404) makes a missing folder of it.
  return WithFailureText(extra, [&] {
    FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s id [%s]", "Vessora::GetFileInfo", Text(id).c_str());
    return Swift::GetFileInfo(id, out, extra);
  });
}

// Chooses by file->attr: a folder goes to MoveDir, anything else to Move. AllowMove is checked
// before either.
int Vessora::Rename(const char *id, const char *target, _FS_FILE_V2 *file, char **extra) {
  return GuardedCall([&] {
    static const char op[] = "Vessora::Rename";
    if (!file) return static_cast<int>(INVALID_PARAMETER);
    FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s id [%s], target [%s], file: name [%s], size [%lld], type [%d]",
              op, Text(id).c_str(), Text(target).c_str(), file->filename.c_str(),
              static_cast<long long>(file->size), static_cast<int>(file->attr));
    if (!AllowMove()) {
      FRAME_LOG(LOG_WARNING, "[PROTOCOL  ] %s move not allowed by user", op);
      return static_cast<int>(ACCESS_DENIED);
    }
    return file->attr == FS_ATTR_FOLDER ? MoveDir(id, target, file, extra) : Move(id, target, file, extra);
  });
}

int Vessora::Move(const char *id, const char *target, _FS_FILE_V2 *file, char **extra) {
  return GuardedCall([&] {
    // refresh is true here, so file receives the moved object's record.
    return MoveInternal(id, VessoraContainerPath(target).c_str(), file, extra, true);
  });
}

int Vessora::MoveDir(const char *id, const char *target, _FS_FILE_V2 *file, char **extra) {
  return GuardedCall([&] {
    FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s id [%s], target [%s] file->filename[%s]", "Vessora::MoveDir",
              Text(id).c_str(), Text(target).c_str(), file ? file->filename.c_str() : "");
    return Swift::MoveDir(id, VessoraContainerPath(target).c_str(), file, extra);
  });
}

int Vessora::CreateDirectoryW(const char *parent, _FS_FILE_V2 *entry, char **extra) {
  return WithFailureText(extra, [&] {
    if (entry)
      FRAME_LOG(LOG_DEBUG,
                "[PROTOCOL  ] %s id [%s] file: name [%s], id [%s], attribute [%d], size [%d]",
                "Vessora::CreateDirectoryW", Text(parent).c_str(), entry->filename.c_str(),
                entry->id.c_str(), static_cast<int>(entry->attr), static_cast<int>(entry->size));
    return Swift::CreateDirectoryW(VessoraContainerPath(parent).c_str(), entry, extra);
  });
}

int Vessora::Delete(const char *id, char **extra) {
  return GuardedCall([&] {
    FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s id [%s]", "Vessora::Delete", Text(id).c_str());
    // The id is passed as given, without the root prefix that move, create and upload targets get.
    return Swift::Delete(id, extra);
  });
}

int Vessora::DeleteDirectory(const char *id, char **extra) {
  return GuardedCall([&] {
    FRAME_LOG(LOG_DEBUG, "[PROTOCOL  ] %s id [%s]", "Vessora::DeleteDirectory", Text(id).c_str());
    return Swift::DeleteDirectory(id, extra);
  });
}

int Vessora::Read(const char *id, uint64_t offset, uint64_t length, std::shared_ptr<_FS_HANDLE> handle,
                  IFetchCallback *sink, char **extra) {
  return WithFailureText(extra,
                         [&] { return Swift::Read(id, offset, length, handle, sink, extra); });
}

int Vessora::Upload(const char *parent, std::shared_ptr<_FS_HANDLE> handle, ICacheIO *source,
                    _FS_FILE_V2 *file, int flag, char **extra) {
  return WithFailureText(extra, [&] {
    return Swift::Upload(VessoraContainerPath(parent).c_str(), handle, source, file, flag, extra);
  });
}

int Vessora::GetCredential(char *buf, int *len) {
  return GuardedCall([&] {
    std::string text;
    {
      // Read together under the lock, then copied out, so the buffer copy runs unlocked.
      std::lock_guard<std::mutex> lock(stateMutex);
      if (!hasToken) return static_cast<int>(FS_NEED_AUTHORIZE);
      text = signinText;
    }
    // Checked only after the token, so a caller without a sign-in gets FS_NEED_AUTHORIZE first.
    if (!buf || !len) return static_cast<int>(AUTH_FAILED);
    const int copied = CopyTextToBuffer(text, buf, len, BufferRule::KeepLength);
    // The pid is reported only after a successful copy.
    if (copied == SUCCESS) ReportPid();
    return copied;
  });
}

int Vessora::Connect(IProtocolAuth *host, const char *signin) {
  // Clears any earlier failure text before the attempt. The guarded result, the manager and the
  // pid go to ReportConnectFailure.
  NoteFailureText(std::string());
  return ReportConnectFailure(GuardedCall([&] { return ConnectNow(host, Text(signin)); }), Manager(), Pid());
}

int Vessora::ConnectNow(IProtocolAuth *host, const std::string &signin) {
  static const char op[] = "Vessora::Connect";
  {
    std::lock_guard<std::mutex> lock(stateMutex);
    // Kept even when host is null and the call fails just after.
    auth = host;
    signinText = signin;
  }
  if (!host) return AUTH_FAILED;
  char *answer = host->ValidateCredentials(this, signin.c_str());
  if (!answer) {
    FRAME_LOG(LOG_ERROR, "[PROTOCOL  ] %s no token from the host", op);
    NoteFailureText(kNoTokenText);
    return AUTH_FAILED;
  }
  // The host's buffer holds at most its size; read no further than that.
  const std::string tokenText(answer, strnlen(answer, kTokenBufferSize));
  // Freed right after copying, before parsing can throw.
  host->FreeMem(answer);
  JsonObject tokenDocument;
  try {
    tokenDocument = JsonObject(tokenText.c_str());
  } catch (...) {
    NoteUnreadableReply(op, "the sign-in's token document cannot be read: sign in again", std::string());
    // The exception goes on to the GuardedCall in Connect.
    throw;
  }
  auto holder = std::make_shared<CURLAuth>(tokenDocument);
  // Copied under the lock, so AboutVessora keeps this clock even if SetQuotaClock replaces it
  // later.
  About::Clock jobClock;
  {
    std::lock_guard<std::mutex> lock(stateMutex);
    // Set once the token document parses, before the store lookup. GetCredential then answers even
    // if the lookup fails.
    hasToken = true;
    jobClock = clock;
  }

  // next copies the current session, so storageUrl and token keep their previous values unless the
  // answer below replaces them.
  auto next = std::make_shared<SwiftSession>(*Session());
  next->auth = holder;
  next->about = std::make_shared<AboutVessora>(holder, jobClock);
  // Runs now, making the account and usage requests before the credentials request.
  next->about->Process(0);

  std::string body;
  const int status = GetAccountDocument(op, kCredentialsPath, holder.get(), &body);
  // A failed credentials request still publishes next, with the new auth and about but the
  // previous store and token. A 401 or 403 gives AUTH_FAILED. Anything else, including 0 for a
  // libcurl failure, gives FAILED.
  if (!Is2xx(status)) {
    SetSession(next);
    return status == 401 || status == 403 ? AUTH_FAILED : FAILED;
  }
  // An answer that is no JSON (or one cut short without a length) says so in
  // the frame's words; one without the store's address says that.
  const int read = ReadingReply(op, VessoraAccountBase() + kCredentialsPath, [&] {
    const JsonObject credentials(body.c_str());
    // Taken into the session only whole and checked: never a store without
    // its check, nor a new store with the last token.
    std::string storageUrl, token;
    try {
      storageUrl = Member(credentials.Node(), "endpoint");
      token = Member(credentials.Node(), "token");
      Member(credentials.Node(), "expires");  // must be there; not kept
    } catch (AERROR) {
      NoteUnreadableReply(op, kNoStoreText, std::string());
      return static_cast<int>(FAILED);
    }
    // The store token goes to the store the service names over HTTPS only
    // (plain http only beside a service reached that way).
    ServiceHosts hosts({VessoraAccountBase()});
    if (!AcceptNamedAtSignIn(op, "a store", storageUrl, &hosts)) {
      // A refused address clears both, so the session carries no store instead of the previous
      // one.
      next->storageUrl.clear();
      next->token.clear();
      return static_cast<int>(FAILED);
    }
    next->storageUrl = std::move(storageUrl);
    next->token = std::move(token);
    return static_cast<int>(SUCCESS);
  });
  // Published whether the credentials were read or not. The result of the read is what Connect
  // reports.
  SetSession(next);
  return read;
}

void Vessora::ApplyAuth(CURLImpl *handle) const {
  // The session is read on each call, so a handle gets the auth current at that moment.
  const auto holder = Session()->auth;
  if (holder) holder->Apply(handle);
}

void Vessora::SetQuotaClock(About::Clock next) {
  std::lock_guard<std::mutex> lock(stateMutex);
  // A null clock falls back to About::SteadyNow. It is used from the next Connect on.
  clock = next ? std::move(next) : About::Clock(About::SteadyNow);
}

AboutVessora::AboutVessora(std::shared_ptr<CURLAuth> auth_, Clock clock)
    : About(std::move(clock)), auth(std::move(auth_)) {}

std::string AboutVessora::GetRootId() const { return kVessoraRootId; }

// Makes two independent requests. A failed or unreadable answer to one still lets the other run,
// and MarkRefreshed runs either way.
void AboutVessora::Process(int) {
  static const char op[] = "AboutVessora::Process";
  try {
    std::string body;
    if (Is2xx(GetAccountDocument(op, "/1.0/account", auth.get(), &body))) {
      const JsonObject account(body.c_str());
      // The name is "firstname lastname". Any missing member throws, and nothing is set.
      SetAccount(Member(account.Node(), "firstname") + " " + Member(account.Node(), "lastname"),
                 Member(account.Node(), "email"));
    }
  } catch (...) {
    FRAME_LOG(LOG_ERROR, "[PROTOCOL  ] %s unreadable account document", op);
  }
  try {
    // A lease of its own: the usage request keeps the proxy as well.
    std::string body;
    if (Is2xx(GetAccountDocument(op, "/1.0/account/usage", auth.get(), &body))) {
      const JsonObject usage(body.c_str());
      const Json::Value &root = usage.Node();
      // Both values must be non-negative integers. Otherwise FAILED is thrown and caught below,
      // and usage stays unset.
      if (!root.isObject() || !root["quota"].isIntegral() || !root["used"].isIntegral() ||
          root["quota"].asInt64() < 0 || root["used"].asInt64() < 0)
        throw FAILED;
      SetUsage(static_cast<uint64_t>(root["quota"].asInt64()), static_cast<uint64_t>(root["used"].asInt64()));
    }
  } catch (...) {
    FRAME_LOG(LOG_ERROR, "[PROTOCOL  ] %s unreadable usage document", op);
  }
  MarkRefreshed();
}
