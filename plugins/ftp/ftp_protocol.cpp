// The protocol object: construction, sign-in, options, capabilities and the
// small slots.
#include "plugins/ftp/ftp_protocol.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "common/aerror.h"
#include "common/guarded_call.h"
#include "common/http/failure_text.h"
#include "common/http/hide_secrets.h"
#include "common/text.h"
#include "common/write_log.h"
#include "plugins/ftp/charset.h"
#include "plugins/ftp/command_channel.h"
#include "plugins/ftp/command_text.h"
#include "plugins/ftp/operation_reason.h"
#include "plugins/frame/frame_log.h"
#include "plugins/ftp/server_path.h"
#include "plugins/ftp/server_word.h"
#include "plugins/ftp/temporary_names.h"

namespace ftp {
namespace {

// Reported by GetQuota until SetQuota stores other figures or a quota callback answers. It equals
// 10 × 2^40 bytes, since 2560 × 2^32 = 10 × 2^40.
constexpr uint64_t kInitialQuotaTotal = 2560ULL << 32;  // 10 TiB

// A field's value as a boolean: JSON true or the text "true".
bool FieldBool(const JsonObject &value) {
  // Any other JSON type, such as a number or null, reads as false. The text comparison is
  // case-sensitive, so "TRUE" is false.
  const Json::Value &node = value.Node();
  if (node.isBool()) return node.asBool();
  if (node.isString()) return node.asString() == "true";
  return false;
}

// Strings are taken as they stand and null becomes empty. Any other type, such as a port sent as a
// JSON number, is turned into text by JsonObject::AsString.
std::string FieldText(const JsonObject &value) {
  const Json::Value &node = value.Node();
  if (node.isString()) return node.asString();
  if (node.isNull()) return std::string();
  return value.AsString();
}

// Calls fn(key, value) for every field of an array of field groups, in order.
template <typename Fn>
void ForEachField(const JsonObject &groups, Fn fn) {
  // The expected shape is [{"data":[{"key":{"value":...}}]}]. Groups, elements or fields of
  // another shape are skipped without a word, and a root that is not an array calls fn not at all.
  const Json::Value &root = groups.Node();
  if (!root.isArray()) return;
  for (const Json::Value &group : root) {
    if (!group.isObject() || !group.isMember("data") || !group["data"].isArray()) continue;
    for (const Json::Value &element : group["data"]) {
      if (!element.isObject()) continue;
      for (const std::string &key : element.getMemberNames()) {
        const Json::Value &field = element[key];
        if (!field.isObject() || !field.isMember("value")) continue;
        // The wrapper gets the address of a copy that ends with this iteration, so fn must not
        // keep `v` after it returns.
        Json::Value copy = field["value"];
        fn(key, JsonObject(&copy));
      }
    }
  }
}

// Registers the object with `manager` (may be null) under the variant's
// identity: the id it was given, "" without one.
std::string Register(IProtocolManager *manager, const FtpVariant &variant) {
  // Without a manager, or when SetName does not answer SUCCESS, the id is "". pid_ then stays
  // empty for the object's whole life.
  if (!manager) return std::string();
  char buffer[256] = {};
  int length = sizeof buffer;
  return manager->SetName(variant.identity, buffer, &length) == SUCCESS ? buffer : "";
}

}  // namespace

// pid_ is declared before ours_ in the class, so Register has run by the time ours_ is handed the
// id. Reordering those members would hand ours_ an unset string.
Protocol::Protocol(const FtpVariant &variant, const char *name, IProtocolManager *manager)
    : variant_(variant),
      name_(name ? name : ""),
      manager_(manager),
      pid_(Register(manager, variant)),
      quotaTotal_(kInitialQuotaTotal),
      ours_(this, manager, pid_) {
  // The sftp build speaks SFTP (and reports its capabilities) until a URL
  // says otherwise.
  if (variant_.sftpBuild) settings_["type"] = "sftp";
}

Protocol::~Protocol() = default;

// The destructor is private, so Release is the only way the object ends. Nothing of it may be
// touched after this call.
void Protocol::Release() { delete this; }

// The shared_ptr is copied under mutex_. When SignIn swaps pool_ meanwhile, a caller still holding
// the old pool keeps it alive until it drops its copy.
std::shared_ptr<ConnectionPool> Protocol::Pool() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return pool_;
}

std::shared_ptr<Connection> Protocol::Lend(std::shared_ptr<ConnectionPool> *pool, bool sessionOnly) const {
  *pool = Pool();
  if (!*pool) return nullptr;
  // A sign-in the server would not start (a busy greeting, a time-out) is
  // no word on what the operation asks: tried again, after a pause.
  for (int attempt = 1;; ++attempt) {
    // Each try asks the same pool, kept in *pool, so that the caller gives the connection back to
    // the pool it came from.
    auto connection = (*pool)->Acquire(sessionOnly);
    NoteServersWord(connection->Handle() || connection->SignInAnswered());
    if (connection->Handle()) return connection;
    // A server that answered the sign-in, even with a refusal, is not asked again. Only silence is
    // retried, up to kLookUpTries attempts, with pauses PauseBeforeAskingAgain(2), (3) and so on
    // between them.
    if (connection->SignInAnswered() || attempt >= kLookUpTries) return nullptr;
    WriteLog(FrameLogger(), LOG_WARNING, "[PROTOCOL  ] %s the server did not let a connection in, asked again",
             "Protocol::SignIn");
    PauseBeforeAskingAgain(attempt + 1);
  }
}

SshStatSession *Protocol::LendSftpSession(std::shared_ptr<ConnectionPool> *pool,
                                          std::shared_ptr<Connection> *connection) const {
  *connection = Lend(pool, true);
  if (!*connection) return nullptr;
  // *connection stays set even when there is no session, so the caller still has a connection to
  // hand back through *pool.
  SshStatSession *session = (*connection)->StatSession();
  if (!session) {
    NoteServersWord(false);
    NoteFailureText("no SFTP session: " + (*connection)->StatSessionFailure());
  }
  return session;
}

std::string Protocol::LocalCharset() const {
  const std::string chosen = Setting(settings_, "local_charset");
  // An empty or unset option falls back to kDefaultLocalCharset.
  return chosen.empty() ? kDefaultLocalCharset : chosen;
}

NameCharset Protocol::Charset() const {
  NameCharset charset;
  charset.local = LocalCharset();
  const std::string choice = Setting(settings_, "charset");
  // SFTP names, and the "Force UTF-8" choice, pass as they are. Autodetect asks the current pool,
  // so before any sign-in (no pool) it reads names in the local charset.
  if (IsSftp(settings_) || choice == "utf8") {
    charset.encoding = NameEncoding::kAsIs;
  } else if (choice == "local") {
    charset.encoding = NameEncoding::kLocal;
  } else {
    auto pool = Pool();
    charset.encoding =
        pool && pool->Utf8() ? NameEncoding::kUtf8Server : NameEncoding::kLocalServer;
  }
  return charset;
}

// The checks run from the strictest to the most permissive. Twins in this folder come first, then
// twins of each folder on the way up to the root. The bytes a listing showed come next, and only
// then a fresh conversion of a new name.
bool Protocol::ServerName(const std::string &folder, const std::string &name, std::string *out,
                          char **extra) const {
  // One name in two encodings: whichever bytes went out, the write could
  // land on the item the user did not mean.
  if (listedNames_.ShownTwice(folder, name))
    return !Refuses("Protocol::ServerName", name,
                    "two items of this folder on the server show this name (in two encodings), "
                    "so a write under it could land on either: neither is written",
                    extra);
  // So for each folder on the way: the write would go into the one whose
  // bytes the path holds, which may not be the one the user meant.
  for (std::string path = folder; !IsRootId(path); path = ParentId(path)) {
    // The folder's last name is compared in its shown form, just as `name` was compared above.
    const std::string shown = FromServer(LastName(path));
    if (listedNames_.ShownTwice(ParentId(path), shown))
      return !Refuses("Protocol::ServerName", ChildId(path, name),
                      "two items on the server show the name \"" + shown +
                          "\" of a folder on the way (in two encodings), so a write under it "
                          "could land in either: nothing is written",
                      extra);
  }
  // Listed bytes win over a fresh conversion, so an existing item is addressed in exactly the
  // bytes the server listed it under.
  if (listedNames_.Find(folder, name, out)) return true;
  if (NewNameToServer(name, Charset(), out)) return true;
  // Never sent in another encoding: the server would list it under a name
  // that is not this one.
  const std::string reason = "the name cannot be written in the server's character set " +
                             LocalCharset();
  WriteLog(FrameLogger(), LOG_ERROR, "[PROTOCOL  ] %s name [%s] : %s", "Protocol::ServerName",
           name.c_str(), reason.c_str());
  SetReason(extra, reason);
  return false;
}

bool Protocol::Refuses(const char *operation, const std::string &text,
                       const std::string &refusal, char **extra) const {
  // An empty refusal means the caller's check found nothing wrong. This is why ServerName passes
  // check results straight in and negates the answer.
  if (refusal.empty()) return false;
  // Refused before anything reaches the server, with the reason the user sees.
  WriteLog(FrameLogger(), LOG_ERROR, "[PROTOCOL  ] %s name [%s] : %s", operation, text.c_str(),
           refusal.c_str());
  SetReason(extra, refusal);
  return true;
}

std::string Protocol::FromServer(const std::string &bytes) const {
  return NameFromServer(bytes, Charset());
}

int Protocol::GetDisplayName(char *buf, int *len) {
  return GuardedCall([&] {
    const std::string text = BuildServerPath(settings_, Setting(settings_, "url"), "");
    return CopyToCallerBuffer(text, buf, len);
  });
}

// The callback and its user are read together under mutex_, then called outside the lock. A
// callback that calls SetQuotaCallback therefore does not deadlock on the non-recursive mutex.
int Protocol::GetQuota(uint64_t *total, uint64_t *second) {
  return GuardedCall([&] {
    void *user = nullptr;
    FS_QUOTA_CALLBACK callback = nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      user = quotaUser_;
      callback = quotaCallback_;
    }
    if (callback) {
      uint64_t all = 0, used = 0;
      // A nonzero answer replaces the stored figures, with the second figure taken as all minus
      // used; for example, all 100 and used 30 stores 70. A zero answer leaves the previous
      // figures in place.
      if (callback(user, this, &all, &used) != 0) {
        quotaTotal_ = all;
        quotaSecond_ = all - used;
      }
    }
    if (total) *total = quotaTotal_.load();
    if (second) *second = quotaSecond_.load();
    return static_cast<int>(SUCCESS);
  });
}

int Protocol::SetQuota(uint64_t total, uint64_t second) {
  // No lock is needed here: both figures are atomics. A reader may see the new total with the old
  // second figure, though.
  quotaTotal_ = total;
  quotaSecond_ = second;
  return SUCCESS;
}

void Protocol::SetQuotaCallback(void *user, FS_QUOTA_CALLBACK fn) {
  // The user pointer and the function change together under the lock, so GetQuota never pairs one
  // caller's user with another caller's function.
  std::lock_guard<std::mutex> lock(mutex_);
  quotaUser_ = user;
  quotaCallback_ = fn;
}

int Protocol::GetProtocolName(const char **out) {
  if (out) *out = variant_.ids;
  return SUCCESS;
}

int Protocol::GetChanges(IFileChanges *, char **) { return SUCCESS; }

int Protocol::GetCredential(char *, int *) {
  return GuardedCall([&] {
    // Only the manager is told the pid. The caller's buffer and length are left untouched.
    if (manager_) manager_->SetValue(pid_.c_str(), "pid", pid_.c_str());
    return static_cast<int>(SUCCESS);
  });
}

void Protocol::FreeMem(void *p) { std::free(p); }

int Protocol::Reserved(void *, void *) { return SUCCESS; }

int Protocol::GetRootId(char *buf, unsigned *len) {
  return GuardedCall([&] {
    // A null length is refused before the buffer is looked at. The root id is the empty string.
    if (!len) return static_cast<int>(ACCESS_DENIED);
    return CopyToCallerBuffer(std::string(), buf, len);
  });
}

uint32_t Protocol::GetCapabilities() {
  try {
    // "use_local_timestamp" is written by SetOpt from "use_server_time". For example,
    // use_server_time true stores "false", which gives 0x921 on SFTP and 0x920 on FTP. On FTP, the
    // 0x120 answer appears only for "true" on a server whose FEAT lacked MFMT.
    const std::string local = Setting(settings_, "use_local_timestamp");
    if (IsSftp(settings_)) return local == "false" ? 0x921 : 0x121;
    if (local == "true") return mfmt_.load() ? 0x20 : 0x120;
    return 0x920;
  } catch (...) {
    return 0x20;
  }
}

int Protocol::SetOpt(const char *key, const char *value) {
  return GuardedCall([&] {
    // A null key is ignored, and a null value is read as empty text.
    if (!key) return static_cast<int>(SUCCESS);
    const std::string text = value ? value : "";
    if (strcasecmp(key, "option_fields") == 0) {
      JsonObject groups(text.c_str());
      ForEachField(groups, [&](const std::string &field, const JsonObject &v) {
        if (field == "use_server_time") {
          settings_["use_local_timestamp"] = FieldBool(v) ? "false" : "true";
        } else if (field == "charset") {
          // The sftp build ignores the charset field, which leaves Charset on its SFTP as-is path.
          if (variant_.sftpBuild) return;
          const std::string choice = FieldText(v);
          // The two interface labels map to "local" and "utf8". Any other text, including an empty
          // one, selects autodetection.
          settings_["charset"] = choice == "Local charset" ? "local"
                                 : choice == "Force UTF-8" ? "utf8"
                                                           : "auto";
        } else if (field == "proxy_type" || field == "proxy_host" || field == "proxy_port" ||
                   field == "proxy_user") {
          settings_[field] = FieldText(v);
        } else if (field == "proxy_password") {
          settings_["proxy_pwd"] = FieldText(v);
        }
      });
    } else if (strcasecmp(key, "speedlimit") == 0) {
      // Text that is not a number gives 0.
      speedLimit_ = std::atoll(text.c_str());
    } else if (strcasecmp(key, "ca_file") == 0) {
      settings_["ca_file"] = text;
    } else if (strcasecmp(key, "known_hosts") == 0) {
      settings_["known_hosts"] = text;
    } else if (strcasecmp(key, "local_charset") == 0) {
      settings_["local_charset"] = text;
    } else if (strcmp(key, kLeftoverNotesOption) == 0) {
      ours_.TakeNotes(text.c_str());
    } else if (strcmp(key, kRunSideOption) == 0) {
      // Only the exact text "source" turns writing off. Any other value turns it back on.
      ours_.WriteNothing(text == "source");
    }
    return static_cast<int>(SUCCESS);
  });
}

// Fields are applied in the order the groups list them. The user and password check below reads
// "anonymous" as it stands at that moment, so an "anonymous" field that comes later does not
// affect them.
void Protocol::ReadConnectFields(const JsonObject &groups) {
  ForEachField(groups, [&](const std::string &key, const JsonObject &v) {
    if (key == "url") {
      SetServerUrl(settings_, FieldText(v));
    } else if (!variant_.sftpBuild) {
      if (key == "active" || key == "anonymous") {
        settings_[key] = FieldBool(v) ? "true" : "false";
      } else if (key == "user" || key == "password") {
        // Credentials are stored only while "anonymous" reads "false", set by an earlier field or
        // by an earlier Connect.
        if (Setting(settings_, "anonymous") == "false")
          settings_[key == "user" ? "user" : "pwd"] = FieldText(v);
      } else if (key == "proxy_host" || key == "proxy_port" || key == "proxy_user") {
        settings_[key] = FieldText(v);
      } else if (key == "proxy_password") {
        settings_["proxy_pwd"] = FieldText(v);
      }
    } else {
      if (key == "mount_point") {
        // "User home" makes Connect append "/~" to the URL. Any other mount point, including an
        // empty one, keeps the server's root.
        settings_["sftp_root"] = FieldText(v) == "User home" ? "false" : "true";
      } else if (key == "user") {
        settings_["user"] = FieldText(v);
      } else if (key == "password") {
        settings_["pwd"] = FieldText(v);
      } else if (key == "key_file" || key == "passphrase") {
        settings_[key] = FieldText(v);
      }
    }
  });
}

int Protocol::SignIn() {
  // The new pool is built outside the lock. Only the swap itself holds mutex_, so Pool callers
  // wait for nothing slower.
  auto pool = std::make_shared<ConnectionPool>(settings_, FrameLogger());
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pool_ = pool;  // the previous pool (if any) goes with its connections
  }
  // Everything learned from the previous server's answers is reset, so the new sign-in learns it
  // afresh. nameVerdicts_ is cleared under probesMutex_ because StoresNameAsSent holds that lock
  // while it learns.
  listAll_ = kListAllUnknown;
  selfEntries_.Clear();
  mdtmSet_ = kMdtmSetUnknown;
  {
    std::lock_guard<std::mutex> lock(probesMutex_);
    nameVerdicts_.clear();
  }
  listedNames_.Clear();
  return pool->Login();
}

int Protocol::Connect(IProtocolAuth *, const char *authjson) {
  // The pending reason is cleared first, so any reason reported afterwards comes from this
  // attempt.
  NoteFailureText(std::string());
  return ReportConnectFailure(GuardedCall([&] {
    if (variant_.sftpBuild) settings_["type"] = "sftp";
    JsonObject groups(authjson ? authjson : "");
    ReadConnectFields(groups);
    // The path leaves the URL whole (a trailing "/" too: kept, it would
    // make every path absolute, from the machine's root on a server that
    // does not lock its users into their login folder).
    std::string url = ServerPart(Setting(settings_, "url"));
    if (IsSftp(settings_) && Setting(settings_, "sftp_root") == "false") url += "/~";
    settings_["url"] = url;

    int r = SignIn();
    WriteLog(FrameLogger(), LOG_DEBUG, "[PROTOCOL  ] %s with explicit FTPS url:%s, return %d",
             "Protocol::Connect", HideSecrets(url).c_str(), r);
    if (r == FAILED && Setting(settings_, "ssl") == "true" && url.size() >= 6) {
      // The URL as given failed first: its reason is the one to tell.
      const std::string cause = PendingFailureText();
      settings_["url"] = url = "ftps://" + url.substr(6);
      r = SignIn();
      // When implicit FTPS fails too, the explicit attempt's reason is restored.
      if (r != SUCCESS) NoteFailureText(cause);
      WriteLog(FrameLogger(), LOG_DEBUG, "[PROTOCOL  ] %s with implicit FTPS url:%s, return %d",
               "Protocol::Connect", HideSecrets(url).c_str(), r);
    }
    // Features are read only after a successful sign-in, since the probe needs a pooled
    // connection.
    if (r == SUCCESS) ReadFeatures();
    return r;
  }), manager_, pid_);
}

void Protocol::ReadFeatures() {
  std::string features;
  // When the probe fails or the server speaks SFTP, `features` stays empty, so the UTF8 check
  // below finds nothing.
  mfmt_ = SetFileTimeSupportMode(&features) == 1;
  // A server may refuse "OPTS UTF8 ON" (504) while it announces UTF8 and
  // writes its names in UTF-8; Autodetect then takes UTF-8 all the same.
  auto pool = Pool();
  if (pool && !IsSftp(settings_) && ListsFeature(features, "UTF8")) pool->NoteUtf8();
}

int Protocol::SetFileTimeSupportMode(std::string *features) {
  // SFTP sends no FEAT. It returns 0 with *features untouched.
  if (IsSftp(settings_)) return 0;
  WriteLog(FrameLogger(), LOG_DEBUG, "[PROTOCOL  ] %s", "Protocol::SetFileTimeSupportMode");
  std::shared_ptr<ConnectionPool> pool;
  auto connection = Lend(&pool);
  if (!connection) return 0;
  CURL *h = connection->Handle();
  std::string answer;
  CURLcode code;
  {
    // The options set for FEAT are undone when this scope ends, which is before the connection
    // goes back to the pool.
    OptionReset reset(*connection);
    CommandList feat("FEAT");
    curl_easy_setopt(h, CURLOPT_QUOTE, feat.get());
    // NOBODY with a quote command only sends FEAT. Its reply lines arrive through the header
    // callback into `answer`.
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(h, CURLOPT_HEADER, 1L);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, CollectBytes);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, static_cast<void *>(&answer));
    code = RunWithRetries(*connection, [](CURLcode c) {
      WriteLog(FrameLogger(), LOG_ERROR, "[PROTOCOL  ] %s SetFileTimeSupportMode exec error: [%d]",
               "Protocol::SetFileTimeSupportMode", static_cast<int>(c));
    });
  }
  // The connection is given back whether or not FEAT succeeded. It is released before the result
  // is checked.
  pool->Release(connection);
  if (code != CURLE_OK) return 0;
  *features = answer;
  // This is a plain substring search over the whole reply, so "MFMT" anywhere in it counts.
  return answer.find("MFMT") != std::string::npos ? 1 : 0;
}

}  // namespace ftp
