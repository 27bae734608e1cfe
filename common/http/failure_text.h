#pragma once
// The text a failed request gives the user (a plug-in operation's extra text,
// the reason in the run's report): short, one line, secrets masked as in the
// log (hide_secrets.h), at most kFailureTextLimit bytes.
//   transport failure   libcurl's error text ("Could not resolve host: x",
//                       "SSL certificate problem: ...")
//   HTTP status         "<status> <reason phrase>" (the reply's own phrase,
//                       else the registered one, else the name of the
//                       status's class, "Client Error": never the number
//                       alone), then ": <message>" when
//                       the body is JSON with a message member ("message",
//                       "error_description", "errorMessage", "detail",
//                       "error" as text, or "error"/"message" inside "error")
#include <cstddef>
#include <string>
#include <utility>

#include "common/guarded_call.h"
#include "contract/host_services.h"

struct CURLResponse;

constexpr size_t kFailureTextLimit = 300;

std::string FailureText(const CURLResponse &response);
// The same from the parts: `reason` may be empty (the standard phrase of the
// status, or of its class, is used), `body` is the reply's body or its first bytes.
std::string StatusFailureText(long status, const std::string &reason, const std::string &body);
// The reason phrase of the reply's last status line (status_line.h); ""
// when it has none.
std::string ReplyReasonPhrase(const CURLResponse &response);
// libcurl's part: the error buffer's text, or the code's own text.
std::string CurlFailureText(const CURLResponse &response);
std::string CurlFailureText(int code, const std::string &error);

// The failure text of the last failed request on this thread, kept until an
// operation hands it to its caller: NoteFailureText replaces it, and
// FillFailureText (at the end of an operation) moves it into *extra when the
// operation failed and gave no text of its own; it is cleared in every case.
// Returns `result`.
void NoteFailureText(const std::string &text);
int FillFailureText(int result, char **extra);
// The pending text, which stays pending.
std::string PendingFailureText();

// Runs one operation as GuardedCall does, with no earlier failure text
// pending, and gives its failure text to *extra (FillFailureText).
template <typename Fn>
int WithFailureText(char **extra, Fn &&fn) {
  NoteFailureText(std::string());
  return FillFailureText(GuardedCall(std::forward<Fn>(fn)), extra);
}

// After Connect: a failed `result` with a failure text pending is reported
// to the manager (may be null) under the plug-in's pid and kLastErrorKey
// (host_services.h); the text is cleared
// in every case. Returns `result`.
int ReportConnectFailure(int result, IProtocolManager *manager, const std::string &pid);
