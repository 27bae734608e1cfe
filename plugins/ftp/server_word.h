#pragma once
// Which answers are the server's word on a name or a folder, for every
// request of the ftp and sftp plug-ins. A reply that answers or refuses
// ("550 No such file", "213 ...", an SFTP status such as NO_SUCH_FILE or
// PERMISSION_DENIED) is. A busy or going-away reply (421), a data
// connection that could not be opened or was closed (425, 426), a
// time-out, a cut or refused connection, a sign-in the server would not
// start, an SFTP session that dropped, or a reply that does not answer the
// command it was read for (out of step, reply_step.h) is not: a look-up
// that got no word is asked again on a fresh connection, and what still
// gets none is a failure with its reason, never "no such item", "nothing
// of ours there" or "nothing to say". Pure; any thread.
#include <curl/curl.h>

namespace ftp {

// The result of a request whose replies came out of step with its
// commands: no word (libcurl's own code for a reply it cannot read).
constexpr CURLcode kOutOfStep = CURLE_WEIRD_SERVER_REPLY;

// libcurl's result of an FTP request as its callers read it: a refusal
// that came as a 421, 425 or 426 reply (`reply`, the server's last reply
// code, 0 unknown) is no refusal of the item but a server going away:
// CURLE_RECV_ERROR. Any other result is returned as it is.
CURLcode AsAnswered(CURLcode code, long reply);

// Whether the (AsAnswered) result `code` is the server's word: true for
// success and for the server's answers (a refusal, "not there"), false
// for what says nothing of the item (see above).
bool IsServersWord(CURLcode code);

// Whether the last request this thread made of the server got its word
// (kept by RunWithRetries and the sign-ins; true before any): a caller
// that saw a look-up fail tells from it whether the server answered.
void NoteServersWord(bool answered);
bool LastRequestAnswered();

// The result of a listing or look-up that failed: FAILED where the server
// gave its word (a refusal), SOCK_TEMPORARY_ERROR where the last request
// got none, so that a caller never takes it for the server's refusal.
int FailedLookUpResult();

// How many times in all a look-up that got no word is asked.
constexpr int kLookUpTries = 3;

// The pause before the try `attempt` (2, 3, ...) of such a look-up: 1 s,
// then 2 s, each times the factor in QF_FTP_WAIT_SCALE (tests: 0 or less).
void PauseBeforeAskingAgain(int attempt);

}  // namespace ftp
