#pragma once
// The replies every storage's transfers are tried with for the reason a
// failed file's report row gives: a redirect and a status no plug-in has a
// case of its own for, in both directions. The row must name the status
// with its text (or say in words what the redirect lacked), never the
// number alone.
#include <string>
#include <vector>

#include "tests/kit/fakehttp/fake_exchange.h"

// A 302 that names no place to go, so that no request can follow it: told
// as "302 Found".
inline FakeReply RedirectNowhere() { return FakeReply::Text(302, ""); }

// A status with the server's own reason phrase, which the row repeats.
inline FakeReply OddStatus() {
  FakeReply reply = FakeReply::Text(410, "gone for good");
  reply.reason = "Gone Away";
  return reply;
}
constexpr const char kOddStatusText[] = "410 Gone Away";

// One transfer of the table: the direction, the service's reply to it, and
// the failed file's whole row.
struct ReasonCase {
  std::string what;
  bool upload;
  FakeReply reply;
  std::string row;
};

// The table of one storage: each direction answered with its redirect (as
// the storage's transfers meet one: not followed, or naming no place) and
// with OddStatus(); `downText` and `upText` are how the redirects are told.
inline std::vector<ReasonCase> TransferReasonCases(const FakeReply &downRedirect, const std::string &downText,
                                                   const FakeReply &upRedirect, const std::string &upText) {
  const std::string odd = kOddStatusText;
  return {
      {"download redirected", false, downRedirect, "Read failed : " + downText},
      {"download, odd status", false, OddStatus(), "Read failed : " + odd},
      {"upload redirected", true, upRedirect, "Upload failed : " + upText},
      {"upload, odd status", true, OddStatus(), "Upload failed : " + odd},
  };
}
