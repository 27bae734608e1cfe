// What every account-server request shares: the request set-up, the headers
// and the rule that turns an answer into a result.
#include <QCoreApplication>
#include <QMetaObject>
#include <QUrl>

#include "account/kv_core.h"
#include "account/kv_curl.h"
#include "common/aerror.h"
#include "common/write_log.h"

namespace {

// The application object's GetLanguage(), when it has one.
std::string ApplicationLanguage() {
  // Looked up by name, so any application class can supply the language. Without an application
  // object or a registered GetLanguage() method, the locale header is sent empty.
  QCoreApplication *app = QCoreApplication::instance();
  if (!app || app->metaObject()->indexOfMethod("GetLanguage()") < 0) return std::string();
  QString language;
  QMetaObject::invokeMethod(app, "GetLanguage", Qt::DirectConnection,
                            Q_RETURN_ARG(QString, language));
  return language.toStdString();
}

int DefaultPort(const QString &scheme) {
  if (scheme == "https") return 443;
  if (scheme == "http") return 80;
  return -1;
}

}  // namespace

void KvCore::Prepare(KvCurl &request, const std::string &url, bool jsonBody,
                     const std::string &tokenInstead) const {
  // A non-empty tokenInstead overrides the stored token. The shared fields are copied under the
  // lock, so the request is built without holding it.
  std::string token = tokenInstead, deviceId;
  std::function<std::string()> locale;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (token.empty()) token = token_;
    deviceId = deviceId_;
    locale = localeProvider_;
  }
  CURL *handle = request.GetHandle();
  // Keeps a POST a POST across 301, 302 and 303 redirects, where libcurl would otherwise switch to
  // GET.
  if (handle) curl_easy_setopt(handle, CURLOPT_POSTREDIR, static_cast<long>(CURL_REDIR_POST_ALL));
  request.SetCABundle();
  ApplyApplicationProxy(handle);
  request.SetURL(url.c_str());
  if (!token.empty()) request.SetHeader("Authorization", "Token " + token);
  if (!deviceId.empty()) request.SetHeader("Tarvok-Device-ID", deviceId);
  request.SetHeader("Tarvok-Product", product_);
  // A locale provider set on the client wins over the application's language.
  request.SetHeader("Tarvok-Locale", locale ? locale() : ApplicationLanguage());
  if (jsonBody) request.SetHeader("Content-Type", "application/json; charset=UTF-8");
}

bool KvCore::Accepted(const CURLResponse &response) {
  // A transfer failure returns false. An answer outside 2xx is first shown to the user and then
  // thrown as AUTH_FAILED, so callers get an exception, not false.
  if (response.code != CURLE_OK) return false;
  if (response.status < 200 || response.status > 299) {
    ShowServerError(response);
    throw AUTH_FAILED;
  }
  return true;
}

void KvCore::LogFailure(const char *what, const CURLResponse &response,
                        const std::string &url) const {
  // Only transport failures are logged here; HTTP error statuses are reported by Accepted.
  if (response.code == CURLE_OK) return;
  WriteLog(log_.load(), LOG_WARNING, "[QUILLFERN ] %s failed(%s) : %s", what,
           response.error.empty() ? curl_easy_strerror(response.code) : response.error.c_str(),
           url.c_str());
}

std::string KvCore::ApiPath(const std::string &tail) const {
  return GetBaseUrl() + "/api/v1/" + product_ + "/" + tail;
}

bool KvCore::IsOnBaseServer(const std::string &url) const {
  const QUrl base(QString::fromStdString(GetBaseUrl()));
  const QUrl other(QString::fromStdString(url));
  // Matches need the same scheme, the same host ignoring case, the same effective port and no user
  // info. For example, a base with no port and a URL naming port 443 both resolve to 443 through
  // DefaultPort, so they match.
  if (!base.isValid() || !other.isValid() || other.isRelative()) return false;
  const QString scheme = base.scheme().toLower();
  return other.scheme().toLower() == scheme &&
         other.host().toLower() == base.host().toLower() && !other.host().isEmpty() &&
         other.port(DefaultPort(scheme)) == base.port(DefaultPort(scheme)) &&
         other.userInfo().isEmpty();
}

bool KvCore::FetchJson(const std::string &url, JsonObject &out) {
  KvCurl request;
  Prepare(request, url, false);
  CURLResponse response = request.Perform(nullptr, nullptr);
  LogFailure("GET", response, url);
  if (!Accepted(response)) return false;
  // The parser takes an int length, so a body above INT32_MAX is refused as a parse failure rather
  // than truncated.
  if (response.bodyLength > static_cast<uint64_t>(INT32_MAX)) throw JSON_PARSE_FAILED;
  // A missing body parses as empty text.
  out = JsonObject(response.body ? response.body.get() : "", static_cast<int>(response.bodyLength));
  return true;
}

JsonObject KvCore::GetJson(std::string url) {
  // GetJson ignores FetchJson's false; after a transport failure the page stays the
  // null-constructed object.
  JsonObject page(static_cast<const char *>(nullptr));
  FetchJson(url, page);
  return page;
}

bool KvCore::SendJson(const std::string &url, const char *method, const JsonObject &body,
                      std::string *answer) {
  KvCurl request;
  Prepare(request, url, true);
  if (method) request.SetMethod(method);
  // The body is sent as its JSON text, under the UTF-8 JSON content type that Prepare set.
  CURLResponse response = request.PerformString(body.ToString());
  LogFailure(method ? method : "POST", response, url);
  if (!Accepted(response)) return false;
  if (answer) *answer = response.BodyText();
  return true;
}
