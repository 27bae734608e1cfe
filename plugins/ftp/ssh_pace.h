#pragma once
// The pace of a file moved through the SFTP session of our own (a whole
// read, a write): how much is moved at once, the speed so far, and the
// wait that keeps a speed limit.
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace ftp {

// How a file is moved: its length as the caller knows it (it sizes what is
// moved at once), a limit in bytes per second (0: none), and the time
// without progress after which the transfer fails.
struct TransferPace {
  uint64_t expected = 0;
  uint64_t bytesPerSecond = 0;
  long stallMs = 20000;
};

// The clock of one transfer, started when made.
class PaceKeeper {
 public:
  explicit PaceKeeper(const TransferPace &pace);

  // The bytes moved at once: under a limit, a quarter second's (1 to 64
  // KiB) keeps the pace even and the pauses short; else the file's length
  // and `extra` bytes (64 KiB to 2 MiB): as much asked for or sent ahead
  // as that keeps the link busy, and no more than a small file needs.
  size_t PieceSize(size_t extra) const;
  // Bytes per second since the start, `bytes` moved.
  double Speed(uint64_t bytes) const;
  // Under a limit, sleeps until `bytes` are due; at once otherwise.
  void WaitFor(uint64_t bytes) const;

 private:
  using Clock = std::chrono::steady_clock;
  const TransferPace pace_;
  const Clock::time_point started_;
};

}  // namespace ftp
