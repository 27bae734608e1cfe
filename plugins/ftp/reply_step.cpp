#include "plugins/ftp/reply_step.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>

namespace ftp {
namespace {

bool OneOf(const std::string &verb, std::initializer_list<const char *> verbs) {
  return std::any_of(verbs.begin(), verbs.end(), [&](const char *v) { return verb == v; });
}

bool OneOf(int code, std::initializer_list<int> codes) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// Commands answered by a 1xx, their data, then a final reply.
bool IsDataCommand(const std::string &verb) {
  return OneOf(verb, {"RETR", "STOR", "STOU", "APPE", "LIST", "NLST", "MLSD"});
}

// Commands that change what the server holds.
bool Changes(const std::string &verb, bool setsTime) {
  return setsTime || OneOf(verb, {"STOR", "STOU", "APPE", "DELE", "RMD", "XRMD", "MKD", "XMKD",
                                  "RNTO", "MFMT", "MFF", "MFCT", "SITE"});
}

// The commands every server takes, answering 200 alone: a refusal, or
// another reply, is not theirs.
bool AlwaysTaken(const std::string &verb) { return OneOf(verb, {"NOOP", "TYPE"}); }

// Whether the positive reply `code` belongs to commands of its own, and
// `verb` is not one of them: a 227 answers PASV alone, a 350 RNFR or REST.
bool OwnedByOthers(const std::string &verb, int code) {
  switch (code) {
    case 213:
      return !OneOf(verb, {"SIZE", "MDTM", "MFMT", "MFF", "MFCT", "STAT", "XSIZE"});
    case 215:
      return verb != "SYST";
    case 221:
      return verb != "QUIT";
    case 226:
      return !IsDataCommand(verb) && verb != "ABOR";
    case 227:
      return verb != "PASV";
    case 228:
      return verb != "LPSV";
    case 229:
      return verb != "EPSV";
    case 230:
      return !OneOf(verb, {"USER", "PASS", "ACCT", "REIN"});
    case 234:
    case 334:
      return !OneOf(verb, {"AUTH", "ADAT"});
    case 257:
      return !OneOf(verb, {"PWD", "XPWD", "MKD", "XMKD", "CWD", "XCWD", "CDUP", "XCUP"});
    case 331:
    case 332:
      return !OneOf(verb, {"USER", "PASS"});
    case 350:
      return !OneOf(verb, {"RNFR", "REST"});
    default:
      return false;
  }
}

// Whether the reply `code` can answer the command `verb` (upper case;
// `setsTime`: an MDTM with a time before its path; `preliminary`: its 1xx
// came already).
bool ReplyAnswers(const std::string &verb, bool setsTime, bool preliminary, int code) {
  if (verb == "QUIT") return true;  // the connection ends whatever comes
  const int kind = code / 100;
  if (kind == 4 || kind == 5) return !AlwaysTaken(verb);
  if (kind == 1) return IsDataCommand(verb) && !preliminary;
  if (kind != 2 && kind != 3) return true;  // protected replies (6xx) are not told apart
  // Commands whose every positive answer is a code of their own.
  if (verb == "USER") return OneOf(code, {230, 232, 331, 332});
  if (verb == "PASS") return OneOf(code, {202, 230, 232, 332});
  if (verb == "PASV") return code == 227;
  if (verb == "EPSV") return code == 229;
  if (verb == "LPSV") return code == 228;
  if (verb == "SIZE" || (verb == "MDTM" && !setsTime)) return code == 213;
  if (verb == "PWD" || verb == "XPWD") return code == 257;
  if (verb == "RNFR" || verb == "REST") return code == 350;
  if (AlwaysTaken(verb)) return code == 200;
  if (IsDataCommand(verb) && kind == 3) return false;
  return !OwnedByOthers(verb, code);
}

}  // namespace

void ReplyStep::Restart() { *this = ReplyStep(); }

void ReplyStep::Begin() {
  refusedInStep_ = false;
  moved_ = false;
}

void ReplyStep::Sent(const char *line, size_t size) {
  std::string text(line, size);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  const size_t blank = text.find(' ');
  std::string verb = text.substr(0, blank);
  for (char &c : verb) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string argument = blank == std::string::npos ? std::string() : text.substr(blank + 1);
  // "MDTM 20240102030405 name" sets a time where the server takes it so.
  setsTime_ = verb == "MDTM" && argument.size() > 15 && argument[14] == ' ' &&
              std::all_of(argument.begin(), argument.begin() + 14,
                          [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
  verb_ = verb;
  pending_ = true;
  preliminary_ = false;
  if (Changes(verb_, setsTime_)) moved_ = true;
}

void ReplyStep::Read(const char *line, size_t size) {
  // As libcurl reads replies: three digits and a blank end one; every
  // other line belongs to a reply of several lines.
  if (size < 4 || line[3] != ' ') return;
  for (int i = 0; i < 3; ++i)
    if (!std::isdigit(static_cast<unsigned char>(line[i]))) return;
  Final((line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0'));
}

void ReplyStep::Final(int code) {
  if (outOfStep_) return;
  if (code == 220 || code == 120) {
    // A greeting: libcurl reads one only on a control connection it has
    // just opened, whatever the last one left unanswered.
    pending_ = false;
    endedRefused_ = false;
    return;
  }
  if (!pending_) {
    // A server going away may say so at any time.
    if (code != 421) Out(code, "a " + std::to_string(code) + " reply before any command");
    return;
  }
  if (!ReplyAnswers(verb_, setsTime_, preliminary_, code)) {
    Out(code, "a " + std::to_string(code) + " reply to " + verb_);
    return;
  }
  if (code / 100 == 1) {
    preliminary_ = true;
    moved_ = true;
    return;
  }
  pending_ = false;
  // A server going away (421) says no more.
  endedRefused_ = code >= 400 && code < 600 && code != 421;
  if (endedRefused_ && code != 425 && code != 426) refusedInStep_ = true;
}

void ReplyStep::Out(int code, const std::string &why) {
  outOfStep_ = true;
  misfit_ = why;
  misfitRefusal_ = code >= 400 && code < 600;
}

}  // namespace ftp
