// Sync: preparing both sides, the re-authorisation hand-off, and the host
// services the plug-ins call during a run (stored values, fresh tokens).
#include <QCoreApplication>
#include <QNetworkProxy>
#include <QSettings>
#include <cstdlib>
#include <cstring>

#include "common/aerror.h"
#include "common/write_log.h"
#include "core/engine/auth_request.h"
#include "core/engine/profile_access.h"
#include "core/engine/proxy_fill.h"
#include "core/engine/sync.h"
#include "core/events/posted_events.h"
#include "core/plugins/protocol.h"
#include "core/plugins/protocol_manager_ext.h"
#include "core/sync/protocol_item.h"
#include "core/sync/sync_profile.h"

namespace {

// A sign-in object released through its own Release.
std::shared_ptr<IOAuth2_V2> MakeAuthObject(PFN_GetOAuth factory) {
  // Gives back null when no factory is given, when the factory reports failure or when it hands
  // back no object. Otherwise the shared pointer's deleter calls the object's own Release, so the
  // sign-in object is released when its last holder drops it.
  if (!factory) return nullptr;
  IOAuth2_V2 *raw = nullptr;
  if (!factory("", &raw) || !raw) return nullptr;
  return std::shared_ptr<IOAuth2_V2>(raw, [](IOAuth2_V2 *p) {
    if (p) p->Release();
  });
}

// The plug-in's auth-field document (65536-byte buffer). Throws FAILED.
std::string ReadAuthFields(const Protocol *record) {
  // The plug-in writes into a zero-filled buffer whose size it learns through len. The result is
  // then cut at the first NUL, so only the text the plug-in wrote is kept. Any result other than
  // SUCCESS throws FAILED.
  std::string buffer(65536, '\0');
  unsigned len = static_cast<unsigned>(buffer.size());
  if (record->GetAuthFields(&buffer[0], &len) != SUCCESS) throw FAILED;
  buffer.resize(std::strlen(buffer.c_str()));
  return buffer;
}

// A root folder that could not be looked up is missing when the storage says
// so: a not-found result, a reply of 404 or 410, or a bare failure with no
// reason at all (how the file servers answer for a folder whose parent is
// gone). Any other reason (a cut reply, a busy service), or a result that
// names another cause (denied, an answer that cannot be read, a refused
// sign-in), says the folder cannot be read.
bool RootIsMissing(int result, const std::string &reason) {
  // A worked case: FAILED with an empty reason counts as missing. A reason of "404 Not Found" or
  // "410:gone" counts as missing, since the fourth character is a space or colon. "4040" and "403
  // Forbidden" do not count as missing.
  if (result == FILE_NOT_FOUND || result == PATH_NOT_FOUND) return true;
  if (reason.empty()) return result == FAILED;
  for (const char *status : {"404", "410"})
    if (reason.compare(0, 3, status) == 0 && (reason.size() == 3 || reason[3] == ' ' || reason[3] == ':'))
      return true;
  return false;
}

// Only OAuth1 and OAuth2 sides get a factory. For any other type MakeAuthObject is given null and
// returns null, which callers take as "no sign-in to run".
PFN_GetOAuth FactoryFor(int authType, const SyncServices &services) {
  if (authType == AUTHTYPE_OAUTH1) return services.getOAuth1;
  if (authType == AUTHTYPE_OAUTH2) return services.getOAuth2;
  return nullptr;
}

}  // namespace

ProtocolItem *Sync::Side(bool isSource) const { return SideOf(*profile, isSource); }

bool Sync::PrepareSide(bool isSource) {
  // The generic text is set first, so every failing return below that gives no cause of its own
  // leaves this for NoteSideFailure. The connect and root branches overwrite it with their own
  // cause.
  sideFailure = tr("Cannot be prepared");
  try {
    ProtocolItem *side = Side(isSource);
    Protocol *record = side ? side->GetProtocol() : nullptr;
    if (!record) return false;
    const QString display = record->GetName();
    WriteLog(services.log, LOG_MESSAGE, "[QUILLFERN ] Prepare %s", display.toUtf8().constData());
    IProtocol_V2 *raw = nullptr;
    {
      // Cleared before the object is made, so the only id later added to this side's pid set is
      // one that SetName issued while this side was being prepared. An id left from the other
      // side's preparation is not added.
      std::lock_guard<std::mutex> lock(leftoverMutex);
      issuedPid.clear();
    }
    if (!record->GetProtocol("", static_cast<IProtocolManager *>(this), &raw) || !raw)
      return false;
    // Until the object is stored as source or target after a successful Connect, any early return
    // or throw releases it through this deleter.
    std::shared_ptr<IProtocol_V2> object(raw, [](IProtocol_V2 *p) {
      if (p) p->Release();
    });
    object->SetOpt("agent", "Quillfern");
    object->SetOpt(kRunSideOption, isSource ? "source" : "target");
    const ProfileSide sideSettings = ReadProfileSide(ProfileSettings(*profile), isSource ? "from" : "to");
    const std::string &auth = sideSettings.auth;
    (isSource ? sourceRootId : targetRootId) = sideSettings.target;
    const auto &conf = sideSettings.conf;
    if (!isSource) PostText(tr("%1 login").arg(display));
    // Without a "pid" entry the side cannot be keyed in the stored values or the pid sets, so
    // preparation fails before any connection.
    auto pid = conf.find("pid");
    if (pid == conf.end()) {
      WriteLog(services.log, LOG_ERROR, "[QUILLFERN ] %s has no instance id",
               display.toUtf8().constData());
      return false;
    }
    {
      // Each side's object goes by the profile's id or by the one it was
      // given (not every plug-in takes "pid"): its reports carry either.
      std::lock_guard<std::mutex> lock(leftoverMutex);
      // These sets let NoteLeftoverReport and NoteLeftoverRefusal tell a target's report from a
      // source's. Both the profile's id and any issued id are recorded, since a plug-in's reports
      // may carry either.
      auto &pids = isSource ? sourcePids : targetPids;
      pids.insert(pid->second);
      if (!issuedPid.empty()) pids.insert(issuedPid);
    }
    // Each entry goes three ways: into values, for later GetValue and SetValue calls; into the
    // side's options; and to the object. For "option_fields", the object gets the text with the
    // application's proxy filled in.
    for (const auto &entry : conf) {
      {
        std::lock_guard<std::mutex> lock(valuesMutex);
        values[pid->second][entry.first] = entry.second;
      }
      side->GetOptions()->SetValue(pid->second.c_str(), entry.first.c_str(),
                                   entry.second.c_str());
      if (entry.first == "option_fields") {
        const std::string filled =
            FillProxyFields(entry.second, QNetworkProxy::applicationProxy());
        object->SetOpt("option_fields", filled.c_str());
      } else {
        object->SetOpt(entry.first.c_str(), entry.second.c_str());
      }
    }
    PostText(tr("%1 login").arg(display));
    if ((object->GetCapabilities() & CAP_CHANGEID) && conf.find("lastchangeid") == conf.end())
      object->SetOpt("lastchangeid", "dummy");
    {
      std::lock_guard<std::mutex> lock(valuesMutex);
      // Cleared before Connect, so a reason the plug-in sends through SetValue with kLastErrorKey
      // during this Connect is the one reported. Without one, the error code's name is used.
      connectError.clear();
    }
    const int connected = object->Connect(static_cast<IProtocolAuth *>(this), auth.c_str());
    if (connected != SUCCESS) {
      std::string cause;
      {
        std::lock_guard<std::mutex> lock(valuesMutex);
        cause = connectError;
      }
      if (cause.empty()) cause = ErrorCodeName(connected);
      WriteLog(services.log, LOG_ERROR, "[QUILLFERN ] Connect %s failed : %s",
               display.toUtf8().constData(), cause.c_str());
      sideFailure = tr("Cannot connect : %1").arg(QString::fromStdString(cause));
      return false;
    }
    (isSource ? source : target) = object;
    if (isSource) sourceTellsLoops = (object->GetCapabilities() & CAP_TELLS_LOOPS) != 0;
    PostText(tr("Request file list on %1").arg(display));
    _FS_FILE_V2 rootRecord;
    // The root is a folder: say so, as every caller asking about a folder
    // does (a storage that keeps files and folders apart reads it).
    rootRecord.attr = FS_ATTR_FOLDER;
    char *extra = nullptr;
    const std::string &rootId = isSource ? sourceRootId : targetRootId;
    // On failure the plug-in may return reason text in extra. That text is copied before it is
    // freed through the plug-in's own FreeMem.
    const int found = object->GetFileInfo(rootId.c_str(), &rootRecord, &extra);
    if (found != SUCCESS) {
      std::string reason = extra ? extra : "";
      if (extra) object->FreeMem(extra);
      if (RootIsMissing(found, reason)) {
        WriteLog(services.log, LOG_ERROR, isSource ? "[QUILLFERN ] Source folder not found"
                                                   : "[QUILLFERN ] Target folder not found");
        sideFailure = (isSource ? tr("Source folder is not found") : tr("Target folder is not found")) +
                      QStringLiteral(" : ") + QString::fromStdString(rootId);
        AskMessageBox(tr("Sync failed"),
                      isSource ? tr("Source folder is not found") : tr("Target folder is not found"));
        return false;
      }
      // The folder may well be there: say what the storage said instead.
      reason = StorageReason(reason, found).toStdString();
      WriteLog(services.log, LOG_ERROR, isSource ? "[QUILLFERN ] Source folder cannot be read : %s"
                                                 : "[QUILLFERN ] Target folder cannot be read : %s",
               reason.c_str());
      const QString text = (isSource ? tr("Source folder cannot be read : %1")
                                     : tr("Target folder cannot be read : %1"))
                               .arg(QString::fromStdString(reason));
      sideFailure = text;
      AskMessageBox(tr("Sync failed"), text);
      return false;
    }
    if (extra) object->FreeMem(extra);
    // The root is addressed by the profile's own id, whatever the plug-in echoes.
    if (rootRecord.id.empty()) rootRecord.id = rootId;
    // Only the source root is entered in nodesById, under the profile's root id.
    File *root = tree.NewRoot(rootRecord);
    if (isSource) {
      sourceRoot = root;
      nodesById[sourceRootId] = root;
    } else {
      targetRoot = root;
    }
    return true;
  } catch (...) {
    WriteLog(services.log, LOG_ERROR, "[QUILLFERN ] Prepare failed");
    return false;
  }
}

// Retries a failed side once. A credential-form side retries at once. Any other side waits on
// authSemaphore until EndAuthHandOff posts it, which happens from Reauthorize, OnAuthResult, Stop
// or the destructor. The NoteFailure guard writes the side's problem line on every failing return
// unless the run was stopped.
bool Sync::PrepareWithHandOff(bool isSource) {
  if (PrepareSide(isSource)) return true;
  if (stopped.load()) return false;
  // The side's one problem line, with the cause of its last try.
  struct NoteFailure {
    Sync &sync;
    bool isSource;
    bool prepared = false;
    ~NoteFailure() {
      if (!prepared && !sync.stopped.load()) sync.NoteSideFailure(isSource);
    }
  } noteFailure{*this, isSource};
  ProtocolItem *side = Side(isSource);
  Protocol *record = side ? side->GetProtocol() : nullptr;
  if (!record) return false;
  const int type = record->GetAuthType();
  bool wait = false;
  {
    std::lock_guard<std::mutex> lock(authMutex);
    authProtocol = record;
    authSourceSide = isSource;
    // A credential-form side is simply tried once more; every other kind
    // waits for the GUI's sign-in, unless the run was stopped meanwhile.
    if (type != AUTHTYPE_FORM && !stopped.load() && window) {
      authPending = true;
      wait = true;
    }
  }
  // If the event cannot be posted, nothing would ever end the hand-off. Clearing the pending flag
  // here keeps the run thread from waiting forever.
  if (!PostKvEvent<SyncReauthorizeEvent>(window)) {
    std::lock_guard<std::mutex> lock(authMutex);
    if (authPending) wait = authPending = false;
  }
  if (wait) authSemaphore.Wait();
  std::shared_ptr<IOAuth2_V2> finished;
  {
    std::lock_guard<std::mutex> lock(authMutex);
    finished.swap(authenticator);
  }
  finished.reset();  // Release waits for the library's thread: never on it
  if (stopped.load()) return false;
  if (!PrepareSide(isSource)) return false;
  noteFailure.prepared = true;
  profileChanged.store(true);
  return true;
}

// With no text from the storage the result code is quoted instead. For example, an empty extra
// with result 3 gives "the storage gave no reason (result 3)".
QString Sync::StorageReason(const std::string &extra, int result) {
  if (!extra.empty()) return QString::fromStdString(extra);
  return tr("the storage gave no reason (result %1)").arg(result);
}

// Uses the sideFailure text that the last PrepareSide call left for this side.
void Sync::NoteSideFailure(bool isSource) {
  ProtocolItem *side = Side(isSource);
  const QString storage = side && side->GetProtocol() ? side->GetProtocol()->GetName() : QString();
  const QString where = (isSource ? tr("Source %1") : tr("Target %1")).arg(storage);
  NoteProblem(where.toStdString(), sideFailure);
}

// Posts only while a hand-off is pending and clears the flag first. Repeated calls from Stop, the
// destructor and OnAuthResult therefore post the semaphore at most once per wait.
void Sync::EndAuthHandOff() {
  std::lock_guard<std::mutex> lock(authMutex);
  if (!authPending) return;
  authPending = false;
  authSemaphore.Post();
}

// Does nothing unless a hand-off is pending. Each failure path ends the hand-off, so the waiting
// run thread goes on to its one retry.
void Sync::Reauthorize() {
  Protocol *record = nullptr;
  {
    std::lock_guard<std::mutex> lock(authMutex);
    if (!authPending) return;
    record = authProtocol;
  }
  try {
    const int type = record ? record->GetAuthType() : AUTHTYPE_NONE;
    std::shared_ptr<IOAuth2_V2> auth = MakeAuthObject(FactoryFor(type, services));
    if (!auth) {
      // No sign-in to run (no sign-in needed, or no library): try again now.
      EndAuthHandOff();
      return;
    }
    const std::string request = BuildAuthorizationRequest(
        ReadAuthFields(record), record->GetSupportProtocols().toStdString(),
        QCoreApplication::applicationName().toStdString(),
        tr("Wait for authenticate...").toStdString());
    if (!auth->Load(request.c_str())) throw FAILED;
    {
      std::lock_guard<std::mutex> lock(authMutex);
      // Stored before Authorize, because OnAuthResult reads authenticator to save the granted
      // credentials.
      authenticator = auth;
    }
    if (!auth->Authorize(static_cast<IAuthCallback_V1 *>(this))) throw FAILED;
  } catch (...) {
    WriteLog(services.log, LOG_ERROR, "[QUILLFERN ] Authorization failed");
    std::shared_ptr<IOAuth2_V2> dropped;
    {
      std::lock_guard<std::mutex> lock(authMutex);
      dropped.swap(authenticator);
    }
    dropped.reset();
    EndAuthHandOff();
  }
}

// Saves the sign-in into the profile's "from" or "to" side only on success with an object still
// held. The hand-off is ended in every case, even after an exception, so the run thread never
// stays blocked.
void Sync::OnAuthResult(int error) {
  try {
    std::shared_ptr<IOAuth2_V2> auth;
    bool isSource = true;
    {
      std::lock_guard<std::mutex> lock(authMutex);
      auth = authenticator;
      isSource = authSourceSide;
    }
    if (error == SUCCESS && auth) {
      const std::string saved = auth->Save();
      // The run thread is blocked on the hand-off: nobody else reads the profile.
      SetProfileAuth(MutableProfileSettings(*profile), isSource ? "from" : "to", saved);
    }
  } catch (...) {
  }
  EndAuthHandOff();
}

// Returns Ok without asking when there is no window. The blocking queued call waits for the
// window's MessageBox and needs the button types registered in the constructor. It must not be
// called on the window's own thread.
int Sync::AskMessageBox(const QString &title, const QString &message) {
  int answer = QMessageBox::Ok;
  if (!window) return answer;
  QMetaObject::invokeMethod(window, "MessageBox", Qt::BlockingQueuedConnection,
                            Q_RETURN_ARG(int, answer), Q_ARG(QString, title),
                            Q_ARG(QString, message),
                            Q_ARG(QMessageBox::StandardButtons, QMessageBox::Ok),
                            Q_ARG(QMessageBox::StandardButton, QMessageBox::Ok));
  return answer;
}

// Speeds are stored in kilobytes per second and sent to the plug-ins in bytes. The default of 2000
// becomes "2048000". The download limit goes to the source and the upload limit to the target,
// each only when that side is set.
void Sync::ApplySpeedLimits() {
  QSettings settings;
  settings.beginGroup("settings");
  const bool limitDownload = settings.value("limitdownload", false).toBool();
  const bool limitUpload = settings.value("limitupload", false).toBool();
  const qint64 down = settings.value("downloadspeed", "2000").toLongLong();
  const qint64 up = settings.value("uploadspeed", "2000").toLongLong();
  settings.endGroup();
  if (limitDownload && source) {
    WriteLog(services.log, LOG_MESSAGE, "[QUILLFERN ] Limit download speed to %d Kbytes/sec",
             static_cast<int>(down));
    source->SetOpt("speedlimit", std::to_string(down * 1024).c_str());
  }
  if (limitUpload && target) {
    WriteLog(services.log, LOG_MESSAGE, "[QUILLFERN ] Limit upload speed to %d Kbytes/sec",
             static_cast<int>(up));
    target->SetOpt("speedlimit", std::to_string(up * 1024).c_str());
  }
}

// When the base call succeeds, the name it wrote into buf is kept as issuedPid, for PrepareSide to
// add to the side's pid set.
int Sync::SetName(const char *identity, char *buf, int *len) {
  const int result = ProtocolManager::SetName(identity, buf, len);
  try {
    if (result == SUCCESS && buf && len) {
      std::lock_guard<std::mutex> lock(leftoverMutex);
      issuedPid = buf;
    }
  } catch (...) {
  }
  return result;
}

// The leftover keys go to their handlers and always return SUCCESS, whatever they contain. The
// last-error key is kept whatever the pid. Any other key only updates an entry PrepareSide
// created, returning FAILED for an unknown pid or key, and a null value is stored as an empty
// string.
int Sync::SetValue(const char *pid, const char *key, const char *value) {
  try {
    if (!pid || !key) return INVALID_PARAMETER;
    // A listing's leftover: kept apart from the stored values.
    if (std::strcmp(key, kLeftoverFolderKey) == 0) {
      NoteLeftoverReport(pid, value);
      return SUCCESS;
    }
    if (std::strcmp(key, kLeftoverNoteKey) == 0) {
      NoteLeftoverNote(pid, value);
      return SUCCESS;
    }
    if (std::strcmp(key, kLeftoverRefusedKey) == 0 || std::strcmp(key, kLeftoverIncompleteKey) == 0) {
      NoteLeftoverRefusal(pid, value, std::strcmp(key, kLeftoverIncompleteKey) == 0);
      return SUCCESS;
    }
    std::lock_guard<std::mutex> lock(valuesMutex);
    // Why a Connect failed: kept for the side being prepared, whatever id the
    // plug-in goes by (not every plug-in takes the profile's "pid").
    if (std::strcmp(key, kLastErrorKey) == 0) {
      connectError = value ? value : "";
      return SUCCESS;
    }
    auto instance = values.find(pid);
    if (instance == values.end()) return FAILED;
    auto entry = instance->second.find(key);
    if (entry == instance->second.end()) return FAILED;
    entry->second = value ? value : "";
    return SUCCESS;
  } catch (...) {
    return FAILED;
  }
}

// The value is copied while the lock is held, then written to the caller's buffer after the lock
// is released.
int Sync::GetValue(const char *pid, const char *key, char *buf, int *len) {
  try {
    if (!pid || !key) return INVALID_PARAMETER;
    std::string text;
    {
      std::lock_guard<std::mutex> lock(valuesMutex);
      auto instance = values.find(pid);
      if (instance == values.end()) return FAILED;
      auto entry = instance->second.find(key);
      if (entry == instance->second.end()) return FAILED;
      text = entry->second;
    }
    return CopyToCallerBuffer(text, buf, len);
  } catch (...) {
    return FAILED;
  }
}

// Picks the side whose supported-protocol text equals the requester's name, checking the source
// first. The refreshed sign-in is returned in a zeroed block of kTokenBufferSize bytes, cut to one
// byte less so it stays NUL-terminated. The caller hands the block back through FreeMem.
char *Sync::ValidateCredentials(IProtocol_V2 *requester, const char *request) {
  try {
    WriteLog(services.log, LOG_MESSAGE, "[QUILLFERN ] Validate credentials");
    if (!requester) return nullptr;
    const char *name = nullptr;
    if (requester->GetProtocolName(&name) != SUCCESS || !name) return nullptr;
    Protocol *record = nullptr;
    for (bool isSource : {true, false}) {
      ProtocolItem *side = Side(isSource);
      if (side && side->GetProtocol() &&
          side->GetProtocol()->GetSupportProtocols().toStdString() == name) {
        record = side->GetProtocol();
        break;
      }
    }
    if (!record) return nullptr;
    std::shared_ptr<IOAuth2_V2> auth = MakeAuthObject(FactoryFor(record->GetAuthType(), services));
    if (!auth) return nullptr;
    const std::string tokenRequest =
        BuildTokenRequest(ReadAuthFields(record), request ? request : "", name,
                          QCoreApplication::applicationName().toStdString());
    if (!auth->Load(tokenRequest.c_str()) || !auth->Refresh()) {
      WriteLog(services.log, LOG_ERROR, "[QUILLFERN ] Failed validate credentials");
      return nullptr;
    }
    const std::string saved = auth->Save();
    char *block = static_cast<char *>(std::calloc(kTokenBufferSize, 1));
    if (!block) return nullptr;
    std::memcpy(block, saved.data(), std::min<size_t>(saved.size(), kTokenBufferSize - 1));
    return block;
  } catch (...) {
    WriteLog(services.log, LOG_ERROR, "[QUILLFERN ] Failed validate credentials");
    return nullptr;
  }
}

// Pairs with the calloc in ValidateCredentials.
void Sync::FreeMem(char *p) { std::free(p); }
