#pragma once
// Whether the replies on one FTP control connection answer the commands
// they were read for. A server that reads one command line as two (GNU
// inetutils ftpd takes a line of 511 bytes or more as several, each
// answered "500 '...': command not recognized") sends replies nobody asked
// for; every reply read after one of them is the answer to an earlier
// command ("RETR response: 227"). A reply whose code cannot answer the
// command it was read for (a 227 to RETR, a 150 to TYPE, a refusal of NOOP
// or TYPE, which every server takes), or one read before any command, puts
// the connection out of step: nothing it reads any more is an answer, and
// it must not serve again. A refusal that can answer the command ("500 ...
// not understood", "550 ...") is the server's word on it.
//
// Fed with the command lines libcurl sends and the reply lines it reads,
// in their order (its trace), mirroring how libcurl itself reads replies:
// a line of three digits and a blank ends a reply. One connection's
// thread; no lock.
#include <cstddef>
#include <string>

namespace ftp {

class ReplyStep {
 public:
  // A new control connection (or none yet): nothing sent, nothing owed,
  // in step.
  void Restart();
  // A transfer (one libcurl perform) begins on the connection: the facts
  // of the last one (RefusalStands, Moved) are forgotten.
  void Begin();

  // A command line as sent (its line break may follow).
  void Sent(const char *line, size_t size);
  // A reply line as read (its line break may follow).
  void Read(const char *line, size_t size);

  // Whether a reply did not answer the command it was read for, since
  // Restart; `Misfit` says which ("a 227 reply to RETR").
  bool OutOfStep() const { return outOfStep_; }
  const std::string &Misfit() const { return misfit_; }
  // Whether the refusal that answered a command of this transfer stands
  // as the server's word although a reply came out of step after it: it
  // came in step (4xx or 5xx but 421, 425 and 426), and what came out of
  // step was a refusal too, of a command every server takes: the server
  // answered more commands than it was sent, reading the refused line as
  // several. (Where a positive reply comes out of step, the replies lag
  // behind their commands, and a refusal before it may be another's.)
  bool RefusalStands() const { return refusedInStep_ && misfitRefusal_; }
  // Whether, in this transfer, a command that changes the server was sent
  // (STOR, DELE, RNTO, MKD, MFMT, SITE ...) or a transfer's data began to
  // flow (a 1xx reply): doing it all again could do something twice.
  bool Moved() const { return moved_; }
  // Whether the last reply read was a refusal (but 421, going away): a
  // server that did not read a line as sent may still have more to say.
  bool EndedRefused() const { return endedRefused_; }

 private:
  void Final(int code);
  void Out(int code, const std::string &why);

  bool pending_ = false;      // a command awaits its final reply
  std::string verb_;          // its verb, upper case
  bool setsTime_ = false;     // "MDTM <time> <path>" (sets a time)
  bool preliminary_ = false;  // its 1xx came
  bool outOfStep_ = false;
  std::string misfit_;
  bool refusedInStep_ = false;  // a refusal in step in this transfer
  bool misfitRefusal_ = false;  // what came out of step was a refusal
  bool moved_ = false;
  bool endedRefused_ = false;
};

}  // namespace ftp
