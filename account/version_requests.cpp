// The two version look-ups: the record of the running build and the newest
// version the server offers.
#include <QCoreApplication>
#include <QUrl>

#include <functional>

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
    // A server record, once read, is returned without a request. Until then version_ is reset to
    // the running version, not beta, with no forced update.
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
  // A refused answer is not cached, so the next call asks again; meanwhile the caller gets the
  // running-version record.
  if (response.status < 200 || response.status > 299) {
    std::lock_guard<std::mutex> lock(mutex_);
    return version_;
  }
  // Read outside the lock; only the store of the record and the cached flag are guarded.
  const VersionInfo record =
      ReadVersionAnswer(AnswerObject(response.body.get(), response.bodyLength));
  std::lock_guard<std::mutex> lock(mutex_);
  version_ = record;
  versionCached_ = true;
  return version_;
}

bool KvCore::CachedVersionInfo(VersionInfo *record) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!versionCached_) return false;
  if (record) *record = version_;
  return true;
}

VersionInfo KvCore::LookUpLatest(bool includeBeta,
                                 const std::function<void(const CURLResponse &)> &onRefused,
                                 bool *versionAnswer) {
  if (versionAnswer) *versionAnswer = false;
  const VersionInfo current = GetVersionInfo();
  // When the record has no version there is nothing to ask about, so the offer is empty.
  if (current.version.isEmpty()) return VersionInfo();
  const std::string running = RunningVersion();
  const std::string url = GetBaseUrl() + "/api/v1/version/" + PathSegment(product_) + "/latest/";
  KvCurl request;
  Prepare(request, url, true);
  // A beta build is always offered betas: include_beta is true when the running record is beta or
  // when the caller asks for betas.
  request.SetParam("include_beta", current.is_beta || includeBeta ? "true" : "false");
  request.SetParam("version", running);
  const CURLResponse response = AskVersion(request, url);
  if (response.status < 200 || response.status > 299) {
    // A non-2xx answer goes to onRefused instead of being thrown, so each caller decides whether
    // to show it.
    onRefused(response);
    return VersionInfo();
  }
  const JsonObject answer = AnswerObject(response.body.get(), response.bodyLength);
  const VersionInfo offer = ReadLatestAnswer(answer, running);
  // Without the three members the answer says nothing about versions.
  if (versionAnswer)
    *versionAnswer = answer.Has("/version") && answer.Has("/download_url") && answer.Has("/build");
  return offer;
}

VersionInfo KvCore::CheckLatestVersion(bool includeBeta) {
  // A refusal is shown to the user, while a failed transfer still throws SOCK_NETWORK_ERROR out of
  // AskVersion.
  return LookUpLatest(includeBeta, [this](const CURLResponse &response) { ShowServerError(response); },
                      nullptr);
}

LatestVersionAnswer KvCore::AskLatestVersion(bool includeBeta) {
  using Outcome = LatestVersionAnswer::Outcome;
  LatestVersionAnswer answer;
  try {
    // The refusal callback captures by reference and records the status and the report text. A
    // failure while building the report leaves serverError empty but keeps the Refused outcome.
    bool refused = false;
    bool versionAnswer = false;
    answer.offer = LookUpLatest(
        includeBeta,
        [&](const CURLResponse &response) {
          refused = true;
          answer.status = response.status;
          try {
            answer.serverError = ServerErrorReport(response);
          } catch (...) {
          }
        },
        &versionAnswer);
    // Checked in order: a refusal first, then an offer that has a version. Last, whether the
    // answer held version, download_url and build, which tells UpToDate from Unreadable.
    if (refused)
      answer.outcome = Outcome::Refused;
    else if (!answer.offer.version.isEmpty())
      answer.outcome = Outcome::Offer;
    else
      answer.outcome = versionAnswer ? Outcome::UpToDate : Outcome::Unreadable;
  } catch (AERROR code) {
    // Only SOCK_NETWORK_ERROR, thrown by AskVersion when the transfer fails, means Unreachable;
    // every other error code counts as Unreadable.
    answer.outcome = code == SOCK_NETWORK_ERROR ? Outcome::Unreachable : Outcome::Unreadable;
  } catch (...) {
    answer.outcome = Outcome::Unreadable;
  }
  // Only the Offer outcome carries the offer, so a partly read record never leaves with any other
  // outcome.
  if (answer.outcome != Outcome::Offer) answer.offer = VersionInfo();
  return answer;
}
