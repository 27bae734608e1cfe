// The two version look-ups: the record of the running build and the newest
// version the server offers.
#include <QCoreApplication>
#include <QUrl>

#include "account/answer_readers.h"
#include "account/kv_core.h"
#include "account/kv_curl.h"
#include "account/system_info.h"
#include "account/version_compare.h"
#include "common/aerror.h"

namespace {

std::string RunningVersion() { return QCoreApplication::applicationVersion().toStdString(); }

std::string PathSegment(const std::string &text) {
  return QUrl::toPercentEncoding(QString::fromStdString(text)).toStdString();
}

}  // namespace

CURLResponse KvCore::AskVersion(KvCurl &request, const std::string &url) const {
  request.SetParam("os", GetOsType());
  request.SetParam("osver", GetOsVersion());
  CURLResponse response = request.Perform(nullptr, nullptr);
  LogFailure("GET", response, url);
  // No answer at all (no connection, a dropped transfer) is told apart from a
  // bad answer: the user who asked is told the server cannot be reached.
  if (response.code != CURLE_OK) throw SOCK_NETWORK_ERROR;
  return response;
}

VersionInfo KvCore::GetVersionInfo() {
  const std::string running = RunningVersion();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (versionCached_) return version_;
    version_.version = QString::fromStdString(running);
    version_.is_beta = false;
    version_.force_update = false;
  }
  const std::string url = GetBaseUrl() + "/api/v1/version/" + PathSegment(product_) + "/" +
                          PathSegment(running) + "/";
  KvCurl request;
  Prepare(request, url, true);
  const CURLResponse response = AskVersion(request, url);
  if (response.status < 200 || response.status > 299) {
    std::lock_guard<std::mutex> lock(mutex_);
    return version_;
  }
  const VersionInfo record =
      ReadVersionAnswer(AnswerObject(response.body.get(), response.bodyLength));
  std::lock_guard<std::mutex> lock(mutex_);
  version_ = record;
  versionCached_ = true;
  return version_;
}

VersionInfo KvCore::CheckLatestVersion(bool includeBeta) {
  const VersionInfo current = GetVersionInfo();
  if (current.version.isEmpty()) return VersionInfo();
  const std::string running = RunningVersion();
  const std::string url = GetBaseUrl() + "/api/v1/version/" + PathSegment(product_) + "/latest/";
  KvCurl request;
  Prepare(request, url, true);
  request.SetParam("include_beta", current.is_beta || includeBeta ? "true" : "false");
  request.SetParam("version", running);
  const CURLResponse response = AskVersion(request, url);
  if (response.status < 200 || response.status > 299) {
    ShowServerError(response);
    return VersionInfo();
  }
  return ReadLatestAnswer(AnswerObject(response.body.get(), response.bodyLength), running);
}
