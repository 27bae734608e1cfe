/*
 * Puts into numbers the pace that the header describes. The piece size comes from the limit when
 * there is one, else from the expected length. Speed is the average since construction, and
 * WaitFor holds the running byte count to the limit's schedule, counted from that same start.
 */
#include "plugins/ftp/ssh_pace.h"

#include <algorithm>
#include <thread>

namespace ftp {
namespace {

constexpr size_t kLargestPiece = 2 * 1024 * 1024;
constexpr size_t kSmallestPiece = 64 * 1024;
constexpr size_t kSmallestPacedPiece = 1024;
constexpr size_t kLargestPacedPiece = 64 * 1024;

}  // namespace

PaceKeeper::PaceKeeper(const TransferPace &pace) : pace_(pace), started_(Clock::now()) {}

size_t PaceKeeper::PieceSize(size_t extra) const {
  if (pace_.bytesPerSecond > 0)
    return static_cast<size_t>(
        std::clamp<uint64_t>(pace_.bytesPerSecond / 4, kSmallestPacedPiece, kLargestPacedPiece));
  return static_cast<size_t>(std::clamp<uint64_t>(pace_.expected + extra, kSmallestPiece, kLargestPiece));
}

double PaceKeeper::Speed(uint64_t bytes) const {
  const double elapsed = std::chrono::duration<double>(Clock::now() - started_).count();
  return elapsed > 0 ? static_cast<double>(bytes) / elapsed : 0;
}

void PaceKeeper::WaitFor(uint64_t bytes) const {
  if (pace_.bytesPerSecond == 0) return;
  // The due time is counted from the start, not from the last call, so a slow stretch is made up
  // without sleeping. For example, 500000 bytes at 100000 B/s fall due 5 seconds after the start,
  // and a call at 6 seconds returns at once.
  const auto due = started_ + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                                  static_cast<double>(bytes) / static_cast<double>(pace_.bytesPerSecond)));
  std::this_thread::sleep_until(due);
}

}  // namespace ftp
