/*
 * Builds two watches per relayed FTP control connection; both split client bytes into command
 * lines and ask the test's pick about each verb and argument. FtpReplyCut scans server lines for
 * the picked command's final reply and asks the relay to end when the code matches; FtpReplyHold
 * withholds server bytes from a picked command on, counting picks across all its connections.
 */
#include "tests/kit/relay/ftp_reply_cut.h"

#include <atomic>
#include <cctype>

namespace {

// Whole lines taken off the front of `buffer`, "\r\n" or "\n" dropped.
template <class Take>
void TakeLines(std::string *buffer, Take take) {
  size_t end;
  while ((end = buffer->find('\n')) != std::string::npos) {
    std::string line = buffer->substr(0, end);
    buffer->erase(0, end + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    take(line);
  }
}

class FtpReplyCut final : public RelayWatch {
 public:
  FtpReplyCut(FtpCommandPick pick, int code) : pick_(std::move(pick)), code_(code) {}

  void FromClient(const char *data, size_t size) override {
    commands_.append(data, size);
    TakeLines(&commands_, [&](const std::string &line) {
      const size_t blank = line.find(' ');
      // A command without a blank gets an empty argument; each new command line replaces picked_,
      // so only the latest command's reply is watched.
      picked_ = pick_(line.substr(0, blank), blank == std::string::npos ? "" : line.substr(blank + 1));
    });
  }

  bool FromServer(const char *data, size_t size) override {
    replies_.append(data, size);
    bool end = false;
    TakeLines(&replies_, [&](const std::string &line) {
      // Only a reply's last line: "<3 digits> ".
      if (!picked_ || line.size() < 4 || line[3] != ' ' || !isdigit(line[0]) ||
          !isdigit(line[1]) || !isdigit(line[2]))
        return;
      const int code = std::stoi(line.substr(0, 3));
      // A 1xx reply is preliminary and keeps the command picked; the first code of 200 or more
      // ends the watch on it, whether or not it matches.
      if (code < 200) return;
      picked_ = false;
      end = end || code == code_;
    });
    return end;
  }

 private:
  FtpCommandPick pick_;
  const int code_;
  std::string commands_, replies_;  // a line so far
  bool picked_ = false;  // the last command is the one picked, its final reply not yet come
};

class FtpReplyHold final : public RelayWatch {
 public:
  FtpReplyHold(FtpCommandPick pick, std::shared_ptr<std::atomic<int>> left)
      : pick_(std::move(pick)), left_(std::move(left)) {}

  void FromClient(const char *data, size_t size) override {
    commands_.append(data, size);
    TakeLines(&commands_, [&](const std::string &line) {
      const size_t blank = line.find(' ');
      if (holding_ || !pick_(line.substr(0, blank), blank == std::string::npos ? "" : line.substr(blank + 1)))
        return;
      // Held from its reply on, while times are left.
      if (left_->fetch_sub(1) > 0) holding_ = true;
    });
  }
  bool FromServer(const char *, size_t) override { return false; }
  bool Withholds() const override { return holding_; }

 private:
  FtpCommandPick pick_;
  std::shared_ptr<std::atomic<int>> left_;
  std::string commands_;
  bool holding_ = false;
};

}  // namespace

TcpRelay::Watching CutAfterFtpReply(FtpCommandPick pick, int code) {
  return [pick, code] { return std::make_unique<FtpReplyCut>(pick, code); };
}

TcpRelay::Watching HoldFtpReply(FtpCommandPick pick, int times) {
  // One counter is shared by every watch this factory makes.
  auto left = std::make_shared<std::atomic<int>>(times);
  return [pick, left] { return std::make_unique<FtpReplyHold>(pick, left); };
}
