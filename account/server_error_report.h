#pragma once
// The texts of a server error report: the error headers of an answer, the
// tracking query of the error-report link and the rich-text message.
#include <QString>

#include <string>

// The error code and description an answer carried ("X-Tarvok-Error-Code",
// "X-Tarvok-Description"); empty when absent.
struct ServerErrorHeaders {
  std::string code;
  std::string description;
};

// What the tracking link tells the error-report page.
struct TrackingInfo {
  std::string app;
  std::string deviceId;
  std::string hostName;
  std::string osType;
  std::string osVersion;
  std::string session;
  std::string version;
};

// Reads the raw header block line by line ("\r\n"); a line counts when it
// splits at ": " into exactly two parts. A later line of the same name (the
// block holds the headers of redirects too) replaces the earlier value.
ServerErrorHeaders ParseServerErrorHeaders(const char *headerBlock);

// key=value pairs joined by "&" in key order (app, err, guid, msg, name, os,
// osver, track, version); values percent-encoded.
std::string BuildTrackingQuery(const ServerErrorHeaders &error, const TrackingInfo &tracking);

// The whole rich-text message. With both code and description: the long text;
// otherwise the short one with the HTTP status as the code. Server texts are
// HTML-escaped.
QString BuildServerErrorMessage(const ServerErrorHeaders &error, long httpStatus,
                                const TrackingInfo &tracking);
