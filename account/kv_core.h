#pragma once
// KvCore: the client of the account server. It keeps the signed-in account's
// token and session value, the device id, the account record and the version
// record, and sends every request of the server's REST interface.
//
// Every operation runs synchronously on the calling thread; the GUI thread,
// the sync-run thread, sync workers and dialog threads all call one instance.
// The members they share are guarded by one lock and handed out as copies.
#include <QString>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "account/account_records.h"
#include "account/disk_serial.h"
#include "account/network_adapters.h"
#include "common/json_object.h"

class QObject;
class ILogger;
struct CURLResponse;
class KvCurl;

class KvCore {
 public:
  explicit KvCore(const char *product);
  virtual ~KvCore();
  KvCore(const KvCore &) = delete;
  KvCore &operator=(const KvCore &) = delete;

  // --- members; none of these talks to the server. Any thread. ---
  void SetBaseUrl(const char *url);  // scheme and host, a trailing "/" is dropped
  // The base URL a new client starts with (the maker's account server).
  static std::string DefaultBaseUrl();
  std::string GetBaseUrl() const;
  // Replaces the token; an empty token also clears the account record.
  void SetToken(std::string token);
  std::string GetToken() const;  // a copy; empty when signed out
  void SetSession(std::string session);
  std::string GetSession() const;
  AccountInfo GetAccount() const;
  std::deque<InfoRow> GetInfoRows() const;
  // One row per member of the object, in member-name order (name, text).
  void SetInfoRows(JsonObject rows);
  std::string GetProduct() const { return product_; }

  // --- what the client is wired to; set before the first request. ---
  void SetLogger(ILogger *log);
  // The object whose slot "ShowError(QString)" receives server error reports
  // through a queued call; null means the application object.
  void SetErrorReceiver(QObject *receiver);
  // The BCP 47 name sent as "Tarvok-Locale"; by default the application
  // object's GetLanguage() when it has one.
  void SetLocaleProvider(std::function<std::string()> provider);
  void SetDiskSerialProvider(DiskSerialProvider provider);
  void SetAdapterProvider(AdapterProvider provider);

  // --- requests (any thread). A server answer outside 200-299 is reported
  // (ShowServerError) and thrown as AUTH_FAILED; a failed transfer gives the
  // empty result silently, unless said otherwise. ---

  // GET of a full URL: a null object when no server answered; a body that is
  // not JSON throws JSON_PARSE_FAILED.
  JsonObject GetJson(std::string url);
  // Every item as JSON text, each page in reverse order, pages in order. Follows
  // "next" only on the base URL's scheme, host and port (else ACCESS_DENIED);
  // a page whose transfer fails is tried three times a second apart, then
  // SOCK_NETWORK_ERROR is thrown.
  std::deque<std::string> GetItems();
  // The item as JSON text; "" when no server answered or it is no object.
  std::string GetItem(std::string id);
  // The answer body; "" when no server answered.
  std::string CreateItem(std::string guid, std::string settings);
  // True on a 2xx answer; false when no server answered.
  bool UpdateItem(std::string id, std::string guid, std::string settings);
  bool DeleteItem(std::string id);
  bool UpdateStatus(std::string id, JsonObject &status);
  // The server's "/guid"; "" when no server answered or it has none.
  std::string FetchGuid();
  // Stores the first account of "/results"; false when there is none.
  bool FetchUser();
  // The account query of a sign-in, told apart by what it means for the
  // token: Known (the account is stored, as FetchUser does); Refused when the
  // server refused the token (401 or 403, or the error code "7003") or knows
  // no account for it (an empty "results" list); Unavailable when no server answered (refused
  // connection, time-out) or it answered anything else (a 5xx, a body that
  // is no account record): the token may still be good. With `report` an
  // error answer is reported (ShowServerError) as other requests report it.
  // `token` replaces the client's own token for this one request when not
  // empty. Never throws.
  enum class UserAnswer { Known, Refused, Unavailable };
  UserAnswer CheckUser(bool report, const std::string &token = std::string());
  // The running build's record; asked once, then served from memory. A refused
  // request gives the running version uncached; a failed transfer throws
  // JSON_PARSE_FAILED; a missing member ACCESS_VIOLATION.
  VersionInfo GetVersionInfo();
  // The running build's record when an answer has been kept (true), without
  // asking: for what the windows show at once. Never blocks on the network.
  bool CachedVersionInfo(VersionInfo *record) const;
  // The newer version the server offers, or an empty record; a refused request
  // is reported and gives the empty record.
  VersionInfo CheckLatestVersion(bool includeBeta);
  // The same look-up, told apart by what it came to; it reports nothing to
  // the user (the caller decides whether to speak) and never throws. A
  // refused answer is logged and carries the server's error report.
  LatestVersionAnswer AskLatestVersion(bool includeBeta);

  // Reports a server error answer to the log and, through the queued
  // "ShowError", to the user. Silent when there is no session. Never throws.
  void ShowServerError(const CURLResponse &response);

  // --- device identity and remembered sign-in. Any thread. ---
  // The device id; computed once and kept; "" when it cannot be made.
  std::string GetDeviceId();
  // host name "_" os type "_" hardware address of every non-loopback adapter, no repeats.
  std::deque<std::string> GetHardwareKeys();
  // A secret sealed under this device's id (uppercase hexadecimal), as the
  // remembered sign-in is; "" when there is no device id.
  std::string EncryptForDevice(const std::string &plain);
  // The secret of such a text, without the zero padding of its last block;
  // "" when the text is no hexadecimal or does not decrypt to printable text.
  std::string DecryptForDevice(const std::string &sealed);
  // The "login" text for the current token under the current device id.
  std::string EncryptLogin();
  // The token a "login" text holds, without the zero padding of its last block;
  // "" when the text is no hexadecimal or does not decrypt to a printable token.
  std::string DecryptLogin(std::string login);

 private:
  // Builds a request on base URL + path, or on a full URL when path is empty;
  // with the client's token, or `token` when it is not empty.
  void Prepare(KvCurl &request, const std::string &url, bool jsonBody,
               const std::string &token = std::string()) const;
  // Stores the first account of an account answer (an object); false when it
  // has none. Throws JSON_PARSE_FAILED for an account that is no object.
  bool StoreUser(const JsonObject &answer);
  // False when no server answered; a non-2xx answer is reported and throws AUTH_FAILED.
  bool Accepted(const CURLResponse &response);
  // A GET of a full URL; false when no server answered, else the parsed body in out.
  bool FetchJson(const std::string &url, JsonObject &out);
  bool SendJson(const std::string &path, const char *method, const JsonObject &body,
                std::string *answer);
  std::string ApiPath(const std::string &tail) const;  // base + "/api/v1/" + product + "/" + tail
  bool IsOnBaseServer(const std::string &url) const;
  std::string DeviceIdMember() const;  // without computing it
  std::string ComputeDeviceId();
  void LogFailure(const char *what, const CURLResponse &response, const std::string &url) const;
  // The newest version on offer, empty when none is newer; a refused answer
  // goes to `onRefused` and gives the empty record. *versionAnswer (when not
  // null) tells whether a version answer was read. Throws SOCK_NETWORK_ERROR
  // when no server answered, the AERROR of an unreadable answer otherwise.
  VersionInfo LookUpLatest(bool includeBeta, const std::function<void(const CURLResponse &)> &onRefused,
                           bool *versionAnswer);
  // The report of a server error answer: logged, and its rich text for the
  // user; "" (and nothing logged) when there is no session.
  QString ServerErrorReport(const CURLResponse &response);
  // Performs a version look-up prepared on url, with the system's "os" and
  // "osver" added: the answer (any status). Throws SOCK_NETWORK_ERROR when
  // no server answered (logged).
  CURLResponse AskVersion(KvCurl &request, const std::string &url) const;

  mutable std::mutex mutex_;  // guards every member below except product_
  VersionInfo version_;
  bool versionCached_ = false;
  std::string token_;
  std::string session_;
  std::string deviceId_;
  AccountInfo account_;
  std::deque<InfoRow> infoRows_;
  const std::string product_;
  std::string baseUrl_;

  std::atomic<ILogger *> log_{nullptr};
  QObject *errorReceiver_ = nullptr;
  std::function<std::string()> localeProvider_;
  DiskSerialProvider diskSerial_;
  AdapterProvider adapters_;

  std::mutex deviceIdMutex_;  // one computation of the device id at a time
};
