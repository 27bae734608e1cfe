#pragma once
// What every server operation shares: command lists, collected answers, the
// retry rule and the reset of a connection's options after an operation.
#include <curl/curl.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "plugins/ftp/connection.h"

namespace ftp {

// A libcurl string list of one operation's commands, freed with it.
class CommandList {
 public:
  CommandList() = default;
  explicit CommandList(const std::string &command) { Add(command); }
  ~CommandList() { curl_slist_free_all(list_); }
  CommandList(const CommandList &) = delete;
  CommandList &operator=(const CommandList &) = delete;
  void Add(const std::string &command);
  curl_slist *get() const { return list_; }

 private:
  curl_slist *list_ = nullptr;
};

// libcurl write or header callback that appends to a std::string.
size_t CollectBytes(char *data, size_t size, size_t count, void *bytes);

// The last line of the server replies a header callback collected, without
// its line break ("" for none).
std::string LastReplyLine(const std::string &replies);
// Each line of such replies, without its line break (empty lines left out).
std::vector<std::string> ReplyLines(const std::string &replies);

// The pause after each attempt that ends with CURLE_FTP_WEIRD_PASV_REPLY.
constexpr std::chrono::milliseconds kWeirdReplyPause{100};
// Attempts of one command at most (the first and 20 more).
constexpr int kCommandAttempts = 21;

// Runs the prepared transfer on `connection` by the retry rule: only
// CURLE_FTP_WEIRD_PASV_REPLY (13) is tried again, after a pause, up to 21
// attempts in all (on a fresh control connection where the attempt ended
// with a refusal). A look-up (`askAgain` given: it empties what an earlier
// try collected) that gets no word from the server (server_word.h) is
// asked again on a fresh control connection, after a pause, kLookUpTries
// times in all; so is, at once, any run whose replies came out of step
// before it changed anything or moved data (Connection::Moved). When the
// attempts end in failure, `logFailure` gets the code (for the
// operation's failure line at level 8). The result as callers read it
// (AsAnswered, kOutOfStep).
CURLcode RunWithRetries(Connection &connection, const std::function<void(CURLcode)> &logFailure,
                        const std::function<void()> &askAgain = nullptr);
// The reason a run out of step gives ("the server's replies came out of
// step with the commands sent (a 227 reply to RETR)").
std::string OutOfStepText(const Connection &connection);

// Puts back every option an operation may set: lists (the pre-transfer
// ones too), NOBODY, HEADER and its callback, FILETIME, custom request,
// range, start offset and size check, upload, callbacks and data, progress,
// speed limits, the URL (the settings url) and the way paths are reached
// (whole, without CWD, "./" taken away). Called when an operation ends,
// whatever its result.
void ResetOperationOptions(Connection &connection);

// Scope guard that calls ResetOperationOptions.
class OptionReset {
 public:
  explicit OptionReset(Connection &connection) : connection_(connection) {}
  ~OptionReset() { ResetOperationOptions(connection_); }
  OptionReset(const OptionReset &) = delete;
  OptionReset &operator=(const OptionReset &) = delete;

 private:
  Connection &connection_;
};

}  // namespace ftp
