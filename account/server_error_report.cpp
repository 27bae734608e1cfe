/*
 * Turns a server's error answer into text for the user. ParseServerErrorHeaders picks the code and
 * description out of the raw header block. BuildTrackingQuery encodes them, with the device and
 * session facts, into the query of the report link. BuildServerErrorMessage wraps all of this in
 * translated rich text in which server strings are HTML-escaped.
 */
#include "account/server_error_report.h"

#include <QCoreApplication>
#include <QUrl>

#include <map>
#include <regex>
#include <vector>

#include "common/text.h"

namespace {

// The texts belong to the application-wide translation context.
QString Translate(const char *text) { return QCoreApplication::translate("QApplication", text); }

QString Html(const std::string &text) { return QString::fromStdString(text).toHtmlEscaped(); }

// Header names are compared without regard to case, as HTTP names are.
bool SameName(const std::string &a, const char *b) {
  return QString::fromStdString(a).compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

}  // namespace

ServerErrorHeaders ParseServerErrorHeaders(const char *headerBlock) {
  ServerErrorHeaders error;
  if (!headerBlock) return error;
  static const std::regex lineEnd("\r\n");
  static const std::regex separator(": ");
  for (const std::string &line : RegexSplit(headerBlock, lineEnd)) {
    std::vector<std::string> parts = RegexSplit(line, separator);
    // Lines that do not split into exactly two parts, such as a status line with no ": ", are
    // skipped.
    if (parts.size() != 2) continue;
    if (SameName(parts[0], "X-Tarvok-Error-Code"))
      error.code = parts[1];
    else if (SameName(parts[0], "X-Tarvok-Description"))
      error.description = parts[1];
  }
  return error;
}

std::string BuildTrackingQuery(const ServerErrorHeaders &error, const TrackingInfo &tracking) {
  // A std::map, so the pairs come out sorted by key whatever order they are listed in here.
  const std::map<std::string, std::string> entries = {
      {"app", tracking.app},          {"err", error.code},
      {"guid", tracking.deviceId},    {"msg", error.description},
      {"name", tracking.hostName},    {"os", tracking.osType},
      {"osver", tracking.osVersion},  {"track", tracking.session},
      {"version", tracking.version}};
  std::string query;
  for (const auto &entry : entries) {
    if (!query.empty()) query += "&";
    // Each value is percent-encoded; for example, a description "Bad key" becomes msg=Bad%20key.
    query += entry.first + "=" +
             QUrl::toPercentEncoding(QString::fromStdString(entry.second)).toStdString();
  }
  return query;
}

QString BuildServerErrorMessage(const ServerErrorHeaders &error, long httpStatus,
                                const TrackingInfo &tracking) {
  QString message = Translate(
      "Tarvok server returns error. If the issue persists, please contact Quillfern support.");
  // The query is percent-encoded, so it cannot leave the quoted attribute.
  const QString query = QString::fromStdString(BuildTrackingQuery(error, tracking));
  // The long form needs both texts. With status 503 and no error headers, the short form reads
  // "Error code : 503".
  if (!error.code.empty() && !error.description.empty()) {
    message += Translate(
                   "<br/><br/>Error code : %1<br/>Description : %2<br/><br/>Tracking ID : <a "
                   "href=\"https://www.tarvok.com/report/?%3\">%4</a>")
                   .arg(Html(error.code), Html(error.description), query, Html(tracking.session));
  } else {
    message += Translate(
                   "<br/><br/>Error code : %1<br/><br/>Tracking ID : <a "
                   "href=\"https://www.tarvok.com/report/?%2\">%3</a>")
                   .arg(QString::number(httpStatus), query, Html(tracking.session));
  }
  return message;
}
