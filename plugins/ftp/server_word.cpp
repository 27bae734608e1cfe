#include "plugins/ftp/server_word.h"

#include <algorithm>

#include "common/aerror.h"
#include "plugins/frame/wait.h"

namespace ftp {
namespace {

// The environment variable of the pauses' factor.
constexpr char kWaitScaleVariable[] = "QF_FTP_WAIT_SCALE";

// Per thread, as the failure text an operation hands its caller.
thread_local bool lastAnswered = true;

}  // namespace

CURLcode AsAnswered(CURLcode code, long reply) {
  if (code == CURLE_OK) return code;
  // "421 Too many users", "421 Timeout", "425 Can't open data connection",
  // "426 Connection closed; transfer aborted".
  if (reply == 421 || reply == 425 || reply == 426) return CURLE_RECV_ERROR;
  return code;
}

bool IsServersWord(CURLcode code) {
  switch (code) {
    case CURLE_FAILED_INIT:  // no signed-in connection to ask on
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_WEIRD_SERVER_REPLY:  // a greeting other than 220 ("421 ... users")
    case CURLE_FTP_ACCEPT_FAILED:
    case CURLE_FTP_WEIRD_PASS_REPLY:
    case CURLE_FTP_ACCEPT_TIMEOUT:
    case CURLE_FTP_WEIRD_PASV_REPLY:
    case CURLE_FTP_WEIRD_227_FORMAT:
    case CURLE_FTP_CANT_GET_HOST:
    case CURLE_PARTIAL_FILE:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_FTP_PORT_FAILED:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_SSH:
    case CURLE_AGAIN:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_PROXY:
      return false;
    default:
      return true;
  }
}

void NoteServersWord(bool answered) { lastAnswered = answered; }

bool LastRequestAnswered() { return lastAnswered; }

int FailedLookUpResult() { return lastAnswered ? FAILED : SOCK_TEMPORARY_ERROR; }

void PauseBeforeAskingAgain(int attempt) {
  ScaledSleep(std::min(attempt - 1, 2), kWaitScaleVariable);
}

}  // namespace ftp
