#pragma once
// An in-process FTP server for what a real server will not do on demand:
// passive replies that libcurl cannot read, no MLSD or MFMT, folder listings
// in any form (DOS, VMS, EPLF, header listings) and byte names in any
// character set, no AUTH TLS, connections dropped in the middle of a
// transfer, folders it cannot read listed as empty, LIST arguments taken as
// patterns, links an MLSD shows as what they lead to, listing lines ended
// by LF alone, and any command refused, cut or answered twice for one
// name, one folder or all.
// Listens on an ephemeral port of 127.0.0.1; files live in memory; every
// command received is recorded. One thread per connection.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

class FakeFtpServer {
 public:
  struct Options {
    bool mlsd = true;   // FEAT lists MLST, OPTS MLST and MLSD work
    bool mfmt = true;   // FEAT lists MFMT, MFMT works
    bool utf8 = true;   // FEAT lists UTF8, OPTS UTF8 ON works
    bool optsUtf8 = true;  // with utf8: OPTS UTF8 ON is answered 200 (else 504)
    bool mdtmSet = false;  // "MDTM <YYYYMMDDHHMMSS> <name>" sets the time (213)
    // STOR, RNTO and MKD store control characters and trailing blanks of the
    // new name as "_" (and answer as if the name was kept).
    bool mapNames = false;
    // STOR, RNTO and MKD take a blank that begins their argument (also
    // after "./") as "_", as pure-ftpd does: "STOR  x" and "STOR ./ x"
    // store "_x", "MKD  d" makes "_d", "STOR  d/x" writes into "_d". A
    // blank after another folder's name is kept ("STOR d/ x" stores " x"),
    // and every other command takes the name as sent.
    bool leadingBlankAsUnderscore = false;
    bool renameOverFiles = true;  // RNTO may name an existing file (else 553)
    // STOR onto a name that holds a file stores the bytes under the name
    // with ".1", ".2", ... added (the first free one once the bytes are
    // in), answering as for the name, as pure-ftpd's "-r" does.
    bool numberWritesOnto = false;
    // LIST leaves out names beginning with "." unless asked with "-a" (which
    // adds "." and "..").
    bool hideDotFiles = false;
    // When not empty, the reply to a LIST with an option ("LIST -a"), as a
    // server gives that does not take options ("501 ..." or "450 ...").
    std::string listOptionReply;
    // LIST -a lists the folder's own entries "." and ".." first.
    bool dotEntries = true;
    // LIST takes its argument as a pattern, as a shell would: "*", "?",
    // "[...]" and "{a,b}" match names, a leading "~" names a user's home
    // (none here: nothing is listed). One folder matched is listed; else
    // the matching entries themselves, none giving an empty listing.
    bool globArguments = false;
    // Listings and changes of folder answered as vsftpd answers them. A
    // LIST whose path cannot be opened as a folder lists the entries of the
    // folder above that its last name matches ("*" and "?" match), with
    // "226 Directory send OK.": a folder it cannot read by its own line, as
    // "ls -ld" shows it, and one that is not there by no line. A path
    // ending in "/" or "/." that cannot be opened, and a LIST from within a
    // folder it cannot read, give no line and "226 Transfer done (but
    // failed to open directory).". CWD answers "250 Directory successfully
    // changed." or "550 Failed to change directory.". Lines are in its form
    // ("d---------    2 1001     1001         4096 Dec 14 11:57 locked").
    bool vsftpdReplies = false;
    // Added to the times LIST shows, as by a server that lists in its local
    // time (-36000: ten hours west of UTC); MLSD and MDTM stay in UTC.
    int64_t listTimeShift = 0;
    // LIST handed to "ls" as GNU inetutils ftpd and linux-ftpd do: the
    // argument is split at blanks into several, each read as glob(3) reads
    // it with quoting ("\" takes the next character as it stands, so "a\b"
    // names "ab" where that exists; the word as it came where nothing
    // matches), each listed ("x: No such
    // file or directory" for a missing one, linux-ftpd: "/bin/ls: cannot
    // access 'x': No such file or directory"), a folder under a "name:"
    // line and "total 12" when more than one was named; 150 "Opening ASCII
    // mode data connection for '/bin/ls'." and 226 "Transfer complete.".
    enum class LsSplit { kNone, kInetutils, kLinuxFtpd };
    LsSplit lsSplit = LsSplit::kNone;
    // linux-ftpd's paths: one holding "~" is expanded as a shell glob
    // ("*", "?", "[...]", "{a,b}", "\" quoting) in SIZE, MDTM, MFMT, DELE,
    // RMD, MKD, RNFR and RNTO, the first existing match winning, the path
    // as given when nothing matches; a leading "~" names a home folder
    // (none here): 550. RETR, STOR and CWD take the path as it stands.
    bool globTilde = false;
    // The folder a session starts in (its login folder, what PWD shows).
    // Any other than "/" is a server that does not lock its users into it,
    // as proftpd without DefaultRoot: absolute paths reach the whole tree
    // ("MLSD /" lists the tree's "/"). Made with its parents at start.
    std::string home = "/";
    // proftpd's paths: one beginning with "~/" names the login folder's
    // items ("MLSD ~/x" lists home's "x"; so do RETR, SIZE, MDTM, CWD and
    // the other commands); "./~/x" names the folder "~" as it stands.
    bool tildeHome = false;
    // MLSD as a small embeddable server gives it: every line
    // "modify=...;perm=...;size=...;type=...;unique=...; name", a folder's
    // size 4096, "unique" telling the item on disk apart; a link (PutLink)
    // shown as what it leads to, with that item's facts and "unique" (a link
    // to a folder as "type=dir"), one that leads nowhere left out. Without
    // it MLSD leaves links out. LIST shows links either way
    // ("lrwxrwxrwx ... loop -> ."). MLST answers an item's facts alike
    // (links followed) under the path asked, the current folder without
    // one ("250-Listing /t", " modify=...;unique=...; /t", "250 End MLST.").
    bool mlsdFollowsLinks = false;
    // The folder of the disk the server serves as its "/" (a server that
    // serves one folder of its disk, the Python one among them): a link's
    // absolute target is a path of the disk, leading to the item it names
    // below that folder, or nowhere (one outside it). Empty: a link's
    // absolute target is a path of the server's "/".
    std::string diskRoot;
    // The lines of LIST and MLSD end with LF alone (CRLF without it): a
    // name of a CR ends its line as "... 2020 \r\n".
    bool lfLineEnds = false;
    std::string user = "tester";
    std::string password = "secret";
  };

  explicit FakeFtpServer(Options options);
  FakeFtpServer() : FakeFtpServer(Options()) {}
  ~FakeFtpServer();
  FakeFtpServer(const FakeFtpServer &) = delete;
  FakeFtpServer &operator=(const FakeFtpServer &) = delete;

  int port() const { return port_; }
  std::string Url() const { return "ftp://127.0.0.1:" + std::to_string(port_); }

  // Files and folders (absolute paths, "/" the root; bytes as given).
  void PutFile(const std::string &path, const std::string &bytes, int64_t mtime = 1600000000);
  void PutFolder(const std::string &path);
  // A symbolic link at `path` holding `target` (relative to its folder, or
  // absolute from this server's "/"). Commands follow it as a file system
  // does (CWD, RETR, SIZE, MDTM, MFMT, STOR: a STOR writes to what it leads
  // to, one that leads nowhere made there); DELE, RMD, RNFR, RNTO and MKD
  // take their paths as given, links not followed. The paths a session shows (PWD) are the ones it was
  // given, links and all.
  void PutLink(const std::string &path, const std::string &target);
  bool HasFile(const std::string &path) const;
  std::string FileBytes(const std::string &path) const;
  int64_t FileTime(const std::string &path) const;
  std::vector<std::string> Names(const std::string &folder) const;

  // LIST of `folder` answers exactly this text (lines ended by CRLF).
  void SetListing(const std::string &folder, const std::string &text);
  // The server cannot read `folder`, as one whose folder lacks the read
  // right: LIST (in any form) answers 150 and 226 with no line at all, MLSD
  // answers 550, and so does CWD unless the folder is `enterable` (the
  // right to enter only). See vsftpdReplies for that server's answers.
  void DenyReading(const std::string &folder, bool enterable = false);
  // The next `count` EPSV and PASV commands get replies libcurl cannot read.
  void FailPassiveReplies(int count) { badPassive_ = count; }
  // The next RETR or STOR closes both connections after `bytes` data bytes.
  void DropTransferAfter(int64_t bytes) { dropAfter_ = bytes; }
  // SIZE of the file `path` and the 150 reply to its RETR state `bytes` as
  // its size (in proftpd's words: "150 Opening BINARY mode data connection
  // for f.bin (1000000 bytes)"), as a server that keeps an old listing
  // would; the file goes as it is.
  void StateSize(const std::string &path, int64_t bytes);
  // The next STOR keeps only its first `bytes` bytes, yet answers 226.
  void CutNextStore(int64_t bytes) { cutStore_ = bytes; }
  // The next `count` commands `verb` (e.g. "DELE") are answered "421" as by
  // a server that is going away.
  void RefuseNext(const std::string &verb, int count);
  // After `allowed` more commands `verb` are served, the next `count` are
  // answered `reply` (e.g. "550 Refused"); the connection stays.
  void AnswerAfter(const std::string &verb, int allowed, const std::string &reply,
                   int count = 1);

  // A misbehaviour for the command lines `matches` accepts (as received,
  // e.g. "RNTO f/a.txt"): after `skip` such lines were served as usual, the
  // next `count` (-1: all) are answered `reply` instead, or, with an empty
  // reply, end the control connection without a word: before the command is
  // carried out, or after it (`afterDoing`, for commands without data: the
  // answer is lost). With `stray`, the line is answered (as usual, or
  // `reply`) and then `stray` follows, a reply no command asked for, as
  // from a server that read the line as two commands. With `dataBytes` (0
  // or more), a STOR or RETR it takes is carried out but both connections
  // close after that many data bytes, as DropTransferAfter does (for the
  // matching lines alone). Faults are tried in the order they were added;
  // the first one not used up whose lines match takes the line.
  struct Fault {
    std::function<bool(const std::string &line)> matches;
    std::string reply;
    bool afterDoing = false;
    int skip = 0;
    int count = -1;
    std::string stray{};
    int64_t dataBytes = -1;
  };
  void AddFault(Fault fault);
  void ClearFaults();

  // Every command line received, in order (PASS lines included, as sent).
  std::vector<std::string> Commands() const;
  // How many received lines begin with `verb` (e.g. "EPSV").
  int CountCommands(const std::string &verb) const;
  void ClearCommands();

 private:
  struct Entry {
    bool folder = false;
    std::string link;  // a link: the target it holds
    std::string bytes;
    int64_t mtime = 0;
  };
  struct Session;

  void AcceptLoop();
  void Serve(int control);
  std::string Resolve(const Session &s, const std::string &path) const;
  // The size SIZE and RETR state for the file at `path` (mutex_ held).
  int64_t StatedSize(const std::string &path, const Entry &entry) const;
  // The path `path` (folded, absolute) leads to with every link on it
  // followed, the last name too (`last`) or not; names past one not there
  // are kept. "" for a loop of links (mutex_ held).
  std::string Followed(const std::string &path, bool last = true) const;
  // The path a new item is stored under (its last name mapped by mapNames).
  std::string Stored(const std::string &path) const;
  // The argument of STOR, RNTO or MKD as the server takes it
  // (leadingBlankAsUnderscore).
  std::string WrittenArgument(const std::string &arg) const;
  // MLSD facts (`machine`) or "ls -l" lines; `all` as asked with LIST -a.
  std::string ListText(const std::string &folder, bool machine, bool all) const;
  // The "ls -l" line of the entry at `path` (mutex_ held).
  std::string ListLine(const std::string &path, const Entry &entry) const;
  // What ends a listing line (lfLineEnds).
  std::string LineEnd() const;
  // The facts mlsdFollowsLinks shows of the item at `path` with its links
  // followed, up to the ";" before the name; "" where it leads nowhere
  // (mutex_ held).
  std::string FollowedFacts(const std::string &path) const;
  // Whether a LIST can open `path` as a folder (mutex_ held).
  bool Opens(const std::string &path) const;
  // What a LIST of `arg` (as received, options removed) lists with the
  // vsftpdReplies answers, from the folder `cwd`; false when it fails to
  // open a folder.
  bool VsftpdListText(const std::string &cwd, const std::string &arg, bool all,
                      std::string *text) const;
  // What a LIST of the pattern `pattern` (a resolved path) lists (globArguments).
  std::string PatternListText(const std::string &pattern, bool all) const;
  // What "ls -a" lists of the blank-split words of `args` from `cwd` (lsSplit).
  std::string LsListText(const std::string &cwd, const std::string &args, bool all) const;
  // The path a command names with globTilde: false when the server
  // refuses it (a home folder).
  bool GlobbedPath(const Session &s, const std::string &arg, std::string *path) const;
  void Record(const std::string &line);

  const Options options_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  mutable std::mutex mutex_;  // guards everything below
  std::vector<std::thread> sessions_;
  std::vector<int> sockets_;
  std::map<std::string, Entry> entries_;
  std::map<std::string, int64_t> statedSizes_;  // StateSize: path -> the size stated
  std::map<std::string, std::string> listings_;
  std::set<std::string> unreadable_;
  std::set<std::string> enterable_;  // of the unreadable ones, those CWD may enter
  std::vector<std::string> commands_;
  std::map<std::string, int> refusals_;
  struct Answer {
    int allowed = 0;
    int count = 0;
    std::string reply;
  };
  std::map<std::string, Answer> answers_;
  std::vector<Fault> faults_;
  std::atomic<int> badPassive_{0};
  std::atomic<int64_t> dropAfter_{-1};
  std::atomic<int64_t> cutStore_{-1};
};

// A server whose listing lines end with LF alone (MLSD, or LIST only),
// holding in `folder` the names such lines can run together: "x" ("the
// file x") and "next.txt" ("next") beside files named by a CR alone, an LF
// alone, and an LF followed by "later.txt".
std::unique_ptr<FakeFtpServer> LfListingServer(bool mlsd, const std::string &folder);
