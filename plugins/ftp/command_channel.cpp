#include "plugins/ftp/command_channel.h"

#include "common/http/failure_text.h"
#include "common/text.h"
#include "common/write_log.h"
#include "plugins/frame/frame_log.h"
#include "plugins/ftp/server_word.h"

#include <thread>

namespace ftp {

void CommandList::Add(const std::string &command) {
  curl_slist *longer = curl_slist_append(list_, command.c_str());
  if (!longer) throw std::bad_alloc();
  list_ = longer;
}

size_t CollectBytes(char *data, size_t size, size_t count, void *bytes) {
  try {
    static_cast<std::string *>(bytes)->append(data, size * count);
    return count;
  } catch (...) {
    return 0;
  }
}

std::string LastReplyLine(const std::string &replies) {
  size_t end = replies.find_last_not_of("\r\n");
  if (end == std::string::npos) return std::string();
  const size_t start = replies.find_last_of("\r\n", end);
  return replies.substr(start == std::string::npos ? 0 : start + 1,
                        start == std::string::npos ? end + 1 : end - start);
}

std::vector<std::string> ReplyLines(const std::string &replies) {
  return SplitNonEmpty(replies, "\r\n");
}

CURLcode RunWithRetries(Connection &connection, const std::function<void(CURLcode)> &logFailure,
                        const std::function<void()> &askAgain) {
  CURLcode code = CURLE_OK;
  int asked = 1;
  for (int attempt = 1;; ++attempt) {
    code = connection.Run(10);
    NoteServersWord(IsServersWord(code));
    if (code == CURLE_OK) return code;
    if (code == CURLE_FTP_WEIRD_PASV_REPLY && attempt < kCommandAttempts) {
      // A refusal may leave the server with more to say: the next attempt
      // goes on a fresh control connection.
      connection.Settle();
      std::this_thread::sleep_for(kWeirdReplyPause);
      continue;
    }
    // Replies out of step say nothing: a run that changed nothing yet is
    // asked again at once on the fresh connection, as a look-up is.
    const bool outOfStep = connection.RanOutOfStep();
    const bool again = askAgain || (outOfStep && !connection.Moved());
    if (!again || IsServersWord(code) || asked >= kLookUpTries) break;
    // No word on the item: asked again, from the start, on a connection
    // of its own.
    WriteLog(FrameLogger(), LOG_WARNING, "[PROTOCOL  ] %s no word from the server (%s), asked again",
             "Protocol::RunWithRetries",
             outOfStep ? OutOfStepText(connection).c_str()
             : connection.Request()
                 ? CurlFailureText(code, connection.Request()->FailureDetail()).c_str()
                 : "");
    if (askAgain) askAgain();
    connection.Reconnect();
    ++asked;
    if (!outOfStep) PauseBeforeAskingAgain(asked);
  }
  if (code == CURLE_FTP_WEIRD_PASV_REPLY) std::this_thread::sleep_for(kWeirdReplyPause);
  if (logFailure) logFailure(code);
  // The server's refusal ("550 ...") or libcurl's text: the operation hands
  // it to its caller as the reason, unless an earlier failure of the same
  // operation (a transfer, before its clean-up commands) already gave one.
  if (connection.Request() && PendingFailureText().empty())
    NoteFailureText(connection.RanOutOfStep()
                        ? OutOfStepText(connection)
                        : CurlFailureText(code, connection.Request()->FailureDetail()));
  return code;
}

std::string OutOfStepText(const Connection &connection) {
  return "the server's replies came out of step with the commands sent (" +
         connection.OutOfStepText() + ")";
}

void ResetOperationOptions(Connection &connection) {
  CURL *h = connection.Handle();
  if (!h) return;
  curl_easy_setopt(h, CURLOPT_QUOTE, static_cast<curl_slist *>(nullptr));
  curl_easy_setopt(h, CURLOPT_POSTQUOTE, static_cast<curl_slist *>(nullptr));
  curl_easy_setopt(h, CURLOPT_PREQUOTE, static_cast<curl_slist *>(nullptr));
  curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 0L);
  curl_easy_setopt(h, CURLOPT_NOBODY, 0L);
  curl_easy_setopt(h, CURLOPT_HEADER, 0L);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, static_cast<curl_write_callback>(nullptr));
  curl_easy_setopt(h, CURLOPT_HEADERDATA, static_cast<void *>(nullptr));
  curl_easy_setopt(h, CURLOPT_FILETIME, 0L);
  curl_easy_setopt(h, CURLOPT_FTP_CREATE_MISSING_DIRS, 0L);
  curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, static_cast<char *>(nullptr));
  curl_easy_setopt(h, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
  curl_easy_setopt(h, CURLOPT_RANGE, static_cast<char *>(nullptr));
  curl_easy_setopt(h, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(0));
  curl_easy_setopt(h, CURLOPT_IGNORE_CONTENT_LENGTH, 0L);
  curl_easy_setopt(h, CURLOPT_UPLOAD, 0L);
  curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(-1));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, static_cast<curl_write_callback>(nullptr));
  curl_easy_setopt(h, CURLOPT_WRITEDATA, static_cast<void *>(nullptr));
  curl_easy_setopt(h, CURLOPT_READFUNCTION, static_cast<curl_read_callback>(nullptr));
  curl_easy_setopt(h, CURLOPT_READDATA, static_cast<void *>(nullptr));
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 1L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, static_cast<curl_xferinfo_callback>(nullptr));
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, static_cast<void *>(nullptr));
  if (connection.Request()) connection.Request()->SetSpeedLimit(0);
  curl_easy_setopt(h, CURLOPT_URL, Setting(connection.Config(), "url").c_str());
}

}  // namespace ftp
