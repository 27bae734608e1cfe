#pragma once
// The extra text of an operation: what the caller may show of a request's
// outcome. Heap text (C heap), given back through FreeMem.
#include <string>

#include "common/http/curl_response.h"

// Nothing without extra. Else *extra = null, then: for a failed request or a
// status outside 2xx the failure text of failure_text.h (libcurl's error
// text, or "409 Conflict" with the server's message); otherwise the status
// code and reason phrase of the last status line ("207 Multi-Status") when
// header lines arrived (null when they hold none); else the status in decimal.
void FillErrorText(const CURLResponse &response, char **extra);

// Nothing without extra. Else *extra is freed and set to null: an earlier
// request's text that a later one replaces.
void ClearErrorText(char **extra);

// Nothing without extra. Else *extra (freed first) = a copy of `text`: the
// reason of a failure that is no request's own.
void SetErrorText(const std::string &text, char **extra);

// After a transfer whose outcome failed (the body ended short, the source
// failed, the transfer was cancelled): the reason that outcome left pending
// (failure_text.h) replaces *extra, which may hold only the status of a
// reply that succeeded. The pending reason is cleared in every case.
void UsePendingFailureText(char **extra);

// The pending reason of a transfer's outcome (failure_text.h) is cleared:
// a reply of the server gives the reason instead.
void DropPendingFailureText();

// Whether the server answered the request with an error status (a
// redirect or worse; an error only where the transfer failed as well,
// whose status may be an earlier reply's).
bool AnsweredFailure(const CURLResponse &response);

// The server's answer: "500 Internal Server Error" with its message, as the
// failure text of failure_text.h gives it, also where the transfer failed
// after it came.
std::string AnswerText(const CURLResponse &response);
