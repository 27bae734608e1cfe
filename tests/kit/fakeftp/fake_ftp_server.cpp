/*
 * An FTP server faked for tests. It listens on a loopback port and serves each control connection
 * on its own thread, against an in-memory map from absolute path to Entry (folder flag, bytes,
 * mtime, link target). Tests fill and read that map through the Put and query methods, and arrange
 * misbehaviour (refusals, canned answers after some uses, Fault rules that cut replies or data,
 * stated sizes, unreadable folders) that Serve checks under mutex_ before it handles each command.
 * Paths pass through Resolve, Followed, GlobbedPath, Stored and WrittenArgument depending on the
 * command, and listings come from one of four builders chosen by Options. The destructor stops
 * accepting first, then shuts each open control socket so every session thread leaves its loop,
 * and joins them.
 */
#include "tests/kit/fakeftp/fake_ftp_server.h"

#include <arpa/inet.h>
#include <fnmatch.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

constexpr int kWaitMs = 10000;  // longest wait for a peer, so nothing hangs

int Listen(int *port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || listen(fd, 64) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
    close(fd);
    return -1;
  }
  *port = ntohs(address.sin_port);
  return fd;
}

// True only when poll reports an event within ms. A timeout (0) and an error (-1) both give false,
// so callers treat them alike as a silent peer.
bool WaitReadable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, ms) > 0;
}

// Loops because send may write fewer bytes than asked. MSG_NOSIGNAL turns a write to a closed peer
// into an error return instead of SIGPIPE, so a client that went away gives false rather than
// ending the test process.
bool SendAll(int fd, const std::string &bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string Upper(std::string text) {
  // The cast to unsigned char keeps bytes above 0x7f from reaching toupper as negative values.
  for (char &c : text) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return text;
}

// The 14-digit UTC form YYYYMMDDHHMMSS used by MDTM replies and by MLSD and MLST facts.
std::string TimeStamp(int64_t seconds) {
  const time_t t = static_cast<time_t>(seconds);
  tm fields{};
  gmtime_r(&t, &fields);
  char text[32];
  strftime(text, sizeof text, "%Y%m%d%H%M%S", &fields);
  return text;
}

// The date column of an "ls -l" line: "Mon DD HH:MM" within half a year,
// else "Mon DD  YYYY" (seconds never shown).
std::string ListDate(int64_t seconds) {
  const time_t t = static_cast<time_t>(seconds);
  tm fields{};
  gmtime_r(&t, &fields);
  char text[32];
  // llabs makes a time up to 180 days in the future count as recent too. The test uses the real
  // clock, so the same mtime can change shape as time passes.
  const bool recent = std::llabs(static_cast<long long>(time(nullptr) - t)) < 180LL * 86400;
  strftime(text, sizeof text, recent ? "%b %d %H:%M" : "%b %d  %Y", &fields);
  return text;
}

// A pattern with its first "{a,b}" group written out: one pattern per
// alternative (groups nest no further here).
std::vector<std::string> ExpandBraces(const std::string &pattern) {
  const size_t open = pattern.find('{');
  const size_t close = open == std::string::npos ? open : pattern.find('}', open);
  if (close == std::string::npos) return {pattern};
  std::vector<std::string> out;
  const std::string inside = pattern.substr(open + 1, close - open - 1);
  size_t from = 0;
  for (;;) {
    const size_t comma = inside.find(',', from);
    // With no comma left, substr(from, npos) takes the rest of the group as the last choice.
    const std::string choice = inside.substr(from, comma == std::string::npos ? comma : comma - from);
    for (const std::string &rest : ExpandBraces(pattern.substr(close + 1)))
      out.push_back(pattern.substr(0, open) + choice + rest);
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  return out;
}

// With globArguments, a LIST argument holding any of these characters is listed by PatternListText
// instead of ListText.
bool HoldsPattern(const std::string &text) {
  return text.find_first_of("*?[{~") != std::string::npos;
}

// vsftpd's filter of a LIST argument: "*" and "?" match, every other
// character stands for itself.
bool WildcardMatch(const std::string &pattern, const std::string &name) {
  if (pattern.empty()) return name.empty();
  // A "*" first tries to match nothing, then to swallow one character of the name and try again.
  // Traced on "a*c" against "abc": the "*" skips "b" and then "c" matches.
  if (pattern[0] == '*')
    return WildcardMatch(pattern.substr(1), name) || (!name.empty() && WildcardMatch(pattern, name.substr(1)));
  if (name.empty() || (pattern[0] != '?' && pattern[0] != name[0])) return false;
  return WildcardMatch(pattern.substr(1), name.substr(1));
}

// "/a/b" gives "/a", "/a" gives "/" (the slash at 0), and a name without a slash also gives "/".
std::string ParentOf(const std::string &path) {
  const size_t slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

}  // namespace

// Per-connection state, living on Serve's stack for the life of the connection.
struct FakeFtpServer::Session {
  int control = -1;
  int passive = -1;  // listening data socket after EPSV/PASV
  std::string cwd = "/";
  std::string user;
  bool signedIn = false;
  // The offset set by REST. The next RETR applies it and resets it to 0.
  int64_t rest = 0;
  // Set by RNFR and read by the following RNTO.
  std::string renameFrom;
};

// Marks the root and every prefix of options_.home as folders, so a session that starts in home
// can enter and list it. Traced on home "/srv/ftp": the first slash search from index 1 finds 4
// and makes "/srv"; the next finds none, so substr(0, npos) makes "/srv/ftp" and the loop breaks.
// The listener and the accept thread start last, after this state exists.
FakeFtpServer::FakeFtpServer(Options options) : options_(std::move(options)) {
  entries_["/"].folder = true;
  for (size_t slash = options_.home.find('/', 1); !options_.home.empty();
       slash = options_.home.find('/', slash + 1)) {
    entries_[options_.home.substr(0, slash)].folder = true;
    if (slash == std::string::npos) break;
  }
  listener_ = Listen(&port_);
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

FakeFtpServer::~FakeFtpServer() {
  // stopping_ is set first so AcceptLoop's 100 ms poll and every Serve loop see it and leave.
  stopping_ = true;
  shutdown(listener_, SHUT_RDWR);
  close(listener_);
  acceptor_.join();
  // The threads are swapped out under the lock and joined outside it. Each Serve takes mutex_ on
  // its way out to drop its socket, so joining while holding the lock would block forever.
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // shutdown wakes every session waiting in poll or recv on its control socket, so each thread
    // reaches its exit path.
    for (int fd : sockets_) shutdown(fd, SHUT_RDWR);
    threads.swap(sessions_);
  }
  for (auto &t : threads) t.join();
}

void FakeFtpServer::AcceptLoop() {
  while (!stopping_) {
    // The 100 ms poll bounds how long stopping_ goes unchecked.
    if (!WaitReadable(listener_, 100)) continue;
    const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard<std::mutex> lock(mutex_);
    // The socket is recorded before its thread starts, so the destructor can shut it down even if
    // the session has not yet read anything.
    sockets_.push_back(fd);
    sessions_.emplace_back([this, fd] { Serve(fd); });
  }
}

// Replaces whatever was at path, a folder included, since the folder flag is cleared. No parent
// entries are made, though ListText still lists a folder that has a stored path below it.
void FakeFtpServer::PutFile(const std::string &path, const std::string &bytes, int64_t mtime) {
  std::lock_guard<std::mutex> lock(mutex_);
  Entry &e = entries_[path];
  e.folder = false;
  e.bytes = bytes;
  e.mtime = mtime;
}

void FakeFtpServer::PutFolder(const std::string &path) {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_[path].folder = true;
}

// A link entry has no bytes and a fixed mtime. Followed replaces its name with the target's names
// when a path walks through it.
void FakeFtpServer::PutLink(const std::string &path, const std::string &target) {
  std::lock_guard<std::mutex> lock(mutex_);
  Entry &e = entries_[path];
  e.folder = false;
  e.bytes.clear();
  e.link = target;
  e.mtime = 1600000000;
}

// Walks path one name at a time, and when a name is a link, pushes the names of its target to walk
// next. So "a/ln/b" with ln -> "x/y" becomes "/a/x/y/b". A relative target continues from the
// link's folder, and an absolute one restarts at the root. With last false, a link in the final
// place stays unresolved, so the link itself is named. More than 40 hops, or an absolute target
// outside diskRoot, gives "". Callers hold mutex_.
std::string FakeFtpServer::Followed(const std::string &path, bool last) const {
  // Reversed so back() is always the next name to walk.
  std::vector<std::string> todo;  // names still to walk, the next one last
  auto push = [&todo](const std::string &text) {
    std::vector<std::string> names;
    size_t start = 0;
    while (start <= text.size()) {
      size_t end = text.find('/', start);
      if (end == std::string::npos) end = text.size();
      if (end > start) names.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    todo.insert(todo.end(), names.rbegin(), names.rend());
  };
  push(path);
  std::string done;  // "" the root
  int hops = 0;
  while (!todo.empty()) {
    const std::string name = todo.back();
    todo.pop_back();
    if (name == ".") continue;
    if (name == "..") {
      // ".." at the root stays at the root. ParentOf gives "/" for a top-level name, and the next
      // line turns that back into "", which is how the root is kept here.
      done = done.empty() ? done : ParentOf(done);
      if (done == "/") done.clear();
      continue;
    }
    const std::string next = done + "/" + name;
    const auto found = entries_.find(next);
    // Names that are absent or are not links are simply appended, so a path through missing items
    // still comes out as a path, and callers check that it exists.
    if (found == entries_.end() || found->second.link.empty() || (!last && todo.empty())) {
      done = next;
      continue;
    }
    if (++hops > 40) return std::string();
    std::string target = found->second.link;
    if (target[0] == '/') {
      done.clear();
      // A path of the disk: the server's own below the folder it serves.
      const std::string &root = options_.diskRoot;
      if (!root.empty()) {
        if (target.compare(0, root.size(), root) != 0 ||
            (target.size() > root.size() && target[root.size()] != '/'))
          return std::string();
        target = target.size() == root.size() ? "/" : target.substr(root.size());
      }
    }
    push(target);
  }
  return done.empty() ? "/" : done;
}

// SIZE and the RETR start line report this number in place of the real length. The bytes sent stay
// as stored.
void FakeFtpServer::StateSize(const std::string &path, int64_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  statedSizes_[path] = bytes;
}

// Callers hold mutex_. Without a stated size it gives the stored length.
int64_t FakeFtpServer::StatedSize(const std::string &path, const Entry &entry) const {
  auto stated = statedSizes_.find(path);
  return stated != statedSizes_.end() ? stated->second : static_cast<int64_t>(entry.bytes.size());
}

bool FakeFtpServer::HasFile(const std::string &path) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = entries_.find(path);
  return found != entries_.end() && !found->second.folder;
}

std::string FakeFtpServer::FileBytes(const std::string &path) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = entries_.find(path);
  return found == entries_.end() ? std::string() : found->second.bytes;
}

int64_t FakeFtpServer::FileTime(const std::string &path) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = entries_.find(path);
  return found == entries_.end() ? -1 : found->second.mtime;
}

// Gives only direct children: keys that start with the folder's prefix and hold no further "/".
// Because the map holds full paths, this works without any tree, and names come in byte order.
std::vector<std::string> FakeFtpServer::Names(const std::string &folder) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> names;
  const std::string prefix = folder == "/" ? "/" : folder + "/";
  for (const auto &e : entries_)
    if (e.first != "/" && e.first.compare(0, prefix.size(), prefix) == 0 &&
        e.first.find('/', prefix.size()) == std::string::npos)
      names.push_back(e.first.substr(prefix.size()));
  return names;
}

void FakeFtpServer::SetListing(const std::string &folder, const std::string &text) {
  std::lock_guard<std::mutex> lock(mutex_);
  listings_[folder] = text;
}

// An unreadable folder lists as empty (LIST) or is refused (MLSD, CWD). enterable still lets CWD
// in, and vsftpd-style lines show it as d--x--x--x.
void FakeFtpServer::DenyReading(const std::string &folder, bool enterable) {
  std::lock_guard<std::mutex> lock(mutex_);
  unreadable_.insert(folder);
  if (enterable) enterable_.insert(folder);
}

std::vector<std::string> FakeFtpServer::Commands() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return commands_;
}

// Matches by prefix on the raw lines as the client sent them, so the case must match theirs, and
// "LIST" also counts "LIST -a".
int FakeFtpServer::CountCommands(const std::string &verb) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(std::count_if(commands_.begin(), commands_.end(), [&](const std::string &c) {
    return c.compare(0, verb.size(), verb) == 0;
  }));
}

// The next count commands with this upper-case verb get 421 and end the session. A later call
// replaces the count rather than adding to it.
void FakeFtpServer::RefuseNext(const std::string &verb, int count) {
  std::lock_guard<std::mutex> lock(mutex_);
  refusals_[verb] = count;
}

// The first `allowed` uses of verb are handled normally, then the next `count` get `reply` without
// being carried out, and the rule is then erased. Traced with allowed 2: the checks see 2 and 1
// (normal), then 0, which answers.
void FakeFtpServer::AnswerAfter(const std::string &verb, int allowed, const std::string &reply,
                                int count) {
  std::lock_guard<std::mutex> lock(mutex_);
  answers_[verb] = Answer{allowed, count, reply};
}

void FakeFtpServer::AddFault(Fault fault) {
  std::lock_guard<std::mutex> lock(mutex_);
  faults_.push_back(std::move(fault));
}

void FakeFtpServer::ClearFaults() {
  std::lock_guard<std::mutex> lock(mutex_);
  faults_.clear();
}

void FakeFtpServer::ClearCommands() {
  std::lock_guard<std::mutex> lock(mutex_);
  commands_.clear();
}

// Every line is recorded before any refusal, canned answer or Fault rule applies, USER and PASS
// included.
void FakeFtpServer::Record(const std::string &line) {
  std::lock_guard<std::mutex> lock(mutex_);
  commands_.push_back(line);
}

// Makes an absolute path without following links. Traced with cwd "/a/b" and "../c/./d":
// "/a/b/../c/./d" folds to a, b, then pop, then c, d, giving "/a/c/d". A ".." above the root is
// dropped, and an empty path is the cwd. "~/" is replaced by home only with tildeHome.
std::string FakeFtpServer::Resolve(const Session &s, const std::string &path) const {
  if (options_.tildeHome && path.compare(0, 2, "~/") == 0)
    return Resolve(s, options_.home + path.substr(1));
  std::string full = path.empty() ? s.cwd : path[0] == '/' ? path : (s.cwd == "/" ? "/" : s.cwd + "/") + path;
  // Fold "." and ".." and doubled slashes.
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= full.size()) {
    size_t end = full.find('/', start);
    if (end == std::string::npos) end = full.size();
    const std::string part = full.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string out;
  for (const auto &p : parts) out += "/" + p;
  return out.empty() ? "/" : out;
}

std::string FakeFtpServer::Stored(const std::string &path) const {
  if (!options_.mapNames) return path;
  std::string out = path;
  // Resolved paths always start with "/", so rfind finds a slash and start is the first byte of
  // the last name.
  const size_t start = out.rfind('/') + 1;
  // With mapNames, control bytes in the last name turn into "_", and so do its trailing blanks:
  // "/d/a b  " becomes "/d/a b__", while the inner blank stays.
  for (size_t i = start; i < out.size(); ++i)
    if (static_cast<unsigned char>(out[i]) < 0x20 || out[i] == 0x7f) out[i] = '_';
  for (size_t i = out.size(); i > start && out[i - 1] == ' '; --i) out[i - 1] = '_';
  return out;
}

// With leadingBlankAsUnderscore, the first blank after any run of "./" prefixes becomes "_": " x"
// gives "_x" and "././ x" gives "././_x". It is applied to the raw argument, before Resolve.
std::string FakeFtpServer::WrittenArgument(const std::string &arg) const {
  if (!options_.leadingBlankAsUnderscore) return arg;
  size_t start = 0;
  while (arg.compare(start, 2, "./") == 0) start += 2;
  std::string out = arg;
  if (start < out.size() && out[start] == ' ') out[start] = '_';
  return out;
}

// This only sets how listing lines end. Control replies always end in CRLF through reply(), and
// LsListText's own header lines always use CRLF.
std::string FakeFtpServer::LineEnd() const { return options_.lfLineEnds ? "\n" : "\r\n"; }

// MLST-style facts of the item the path finally leads to, or "" when the chain breaks or ends at
// nothing. Callers hold mutex_. The unique fact hashes the resolved path, so two links to one item
// share it. Folders always report size 4096.
std::string FakeFtpServer::FollowedFacts(const std::string &path) const {
  const std::string real = Followed(path);
  const auto shown = entries_.find(real);
  if (real.empty() || shown == entries_.end()) return std::string();
  const Entry &item = shown->second;
  char unique[32];
  std::snprintf(unique, sizeof unique, "fe00g%zx", std::hash<std::string>()(real) & 0xfffffff);
  return "modify=" + TimeStamp(item.mtime) +
         (item.folder ? ";perm=eldfmMTcp;size=4096;type=dir"
                      : ";perm=radfwMT;size=" + std::to_string(item.bytes.size()) + ";type=file") +
         ";unique=" + unique + ";";
}

// Lines come in three shapes: links as "name -> target", plain lines owned by ftp, and
// vsftpd-style lines with numeric owner and group, two links and size 4096 for folders, and a mode
// chosen from enterable_ and unreadable_. listTimeShift moves only the shown time. Callers hold
// mutex_.
std::string FakeFtpServer::ListLine(const std::string &path, const Entry &entry) const {
  const std::string name = path.substr(path.rfind('/') + 1);
  const std::string date = ListDate(entry.mtime + options_.listTimeShift);
  if (!entry.link.empty())
    return "lrwxrwxrwx    1 ftp      ftp      " + std::to_string(entry.link.size()) + " " + date +
           " " + name + " -> " + entry.link + LineEnd();
  if (!options_.vsftpdReplies)
    return std::string(entry.folder ? "drwxr-xr-x" : "-rw-r--r--") + "    1 ftp      ftp      " +
           std::to_string(entry.bytes.size()) + " " + date + " " + name + LineEnd();
  const char *mode = !entry.folder                ? "-rw-r--r--"
                     : enterable_.count(path)      ? "d--x--x--x"
                     : unreadable_.count(path)     ? "d---------"
                                                   : "drwxr-xr-x";
  char line[128];
  // Owner and group are padded to 8 columns, and the size is right-aligned in 8.
  std::snprintf(line, sizeof line, "%s %4d %-8s %-8s %8lld ", mode, entry.folder ? 2 : 1, "1001",
                "1001", static_cast<long long>(entry.folder ? 4096 : entry.bytes.size()));
  return line + date + " " + name + LineEnd();
}

// Callers hold mutex_. Links are not followed here, and a folder made only by a file stored below
// it does not open.
bool FakeFtpServer::Opens(const std::string &path) const {
  auto found = entries_.find(path);
  return found != entries_.end() && found->second.folder && !unreadable_.count(path);
}

bool FakeFtpServer::VsftpdListText(const std::string &cwd, const std::string &arg, bool all,
                                   std::string *text) const {
  Session at;
  at.cwd = cwd;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!Opens(Resolve(at, arg))) {
      // An empty argument means the cwd, and it did not open.
      if (arg.empty()) return false;
      // The last name is a filter on the folder above.
      const size_t slash = arg.rfind('/');
      // "/x" filters "/", while "x" has the empty folder "", which Resolve turns into the cwd.
      const std::string above = slash == std::string::npos ? "" : slash == 0 ? "/" : arg.substr(0, slash);
      const std::string filter = slash == std::string::npos ? arg : arg.substr(slash + 1);
      const std::string folder = Resolve(at, above);
      if (!Opens(folder)) return false;
      const std::string prefix = folder == "/" ? "/" : folder + "/";
      for (const auto &e : entries_) {
        if (e.first == "/" || e.first.compare(0, prefix.size(), prefix) != 0 ||
            e.first.find('/', prefix.size()) != std::string::npos)
          continue;
        if (WildcardMatch(filter, e.first.substr(prefix.size()))) *text += ListLine(e.first, e.second);
      }
      return true;
    }
  }
  *text = ListText(Resolve(at, arg), false, all);
  return true;
}

// Follows links in the asked folder. An unreadable or absent folder gives "". A text set by
// SetListing replaces the generated one for LIST-style output but not for MLSD (machine). A folder
// counts as present when some stored path lies below it, even without its own entry.
std::string FakeFtpServer::ListText(const std::string &asked, bool machine, bool all) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string folder = Followed(asked);
  if (unreadable_.count(folder)) return std::string();
  if (!machine) {
    auto raw = listings_.find(folder);
    if (raw != listings_.end()) return raw->second;
  }
  // Not there (nor made by a file put below it): no line at all.
  const auto below = entries_.lower_bound(folder + "/");
  if (!entries_.count(folder) &&
      (below == entries_.end() || below->first.compare(0, folder.size() + 1, folder + "/") != 0))
    return std::string();
  std::string text;
  // The fixed "." and ".." lines appear only for "-a" listings with dotEntries.
  if (!machine && all && options_.dotEntries)
    text = "drwxr-xr-x    2 ftp      ftp      4096 Jan 02  2020 ." + LineEnd() +
           "drwxr-xr-x    9 ftp      ftp      4096 Jan 02  2020 .." + LineEnd();
  const std::string prefix = folder == "/" ? "/" : folder + "/";
  for (const auto &e : entries_) {
    if (e.first == "/" || e.first.compare(0, prefix.size(), prefix) != 0 ||
        e.first.find('/', prefix.size()) != std::string::npos)
      continue;
    const std::string name = e.first.substr(prefix.size());
    if (!machine && !all && options_.hideDotFiles && name[0] == '.') continue;
    const Entry &entry = e.second;
    // With mlsdFollowsLinks a link shows its target's facts under its own name, and a broken one
    // is left out. Without it, the next branch leaves links out of MLSD entirely.
    if (machine && options_.mlsdFollowsLinks) {
      const std::string facts = FollowedFacts(e.first);
      if (facts.empty()) continue;  // leads nowhere
      text += facts + " " + name + LineEnd();
    } else if (machine && !entry.link.empty()) {
      continue;
    } else if (machine) {
      text += std::string("type=") + (entry.folder ? "dir" : "file") +
              ";size=" + std::to_string(entry.bytes.size()) + ";modify=" + TimeStamp(entry.mtime) +
              "; " + name + LineEnd();
    } else {
      text += ListLine(e.first, entry);
    }
  }
  return text;
}

// Matches the resolved pattern against full paths with FNM_PATHNAME, so "*" never crosses a "/".
// Matches are sorted and deduplicated because brace alternatives can hit one entry twice. A single
// folder match lists its contents; otherwise each match gives one line, and no match gives "". The
// lock is dropped before ListText, which takes it itself.
std::string FakeFtpServer::PatternListText(const std::string &pattern, bool all) const {
  std::vector<std::string> matched;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // "~name": the home of a user this server does not have.
    if (pattern.find("/~") != std::string::npos) return std::string();
    for (const std::string &one : ExpandBraces(pattern))
      for (const auto &e : entries_)
        if (e.first != "/" && fnmatch(one.c_str(), e.first.c_str(), FNM_PATHNAME) == 0)
          matched.push_back(e.first);
  }
  std::sort(matched.begin(), matched.end());
  matched.erase(std::unique(matched.begin(), matched.end()), matched.end());
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const bool oneFolder = matched.size() == 1 && entries_.at(matched[0]).folder;
    if (!oneFolder) {
      std::string text;
      for (const std::string &path : matched) text += ListLine(path, entries_.at(path));
      return text;
    }
  }
  return ListText(matched[0], false, all);
}

// Builds what /bin/ls prints for the argument words. Words naming nothing give error lines in the
// lsSplit style, plain files give one line each, and each folder gives a "total 12" block, headed
// "word:" when several words came, with a blank line between blocks. Traced on "a.txt sub nope":
// nope's error, a.txt's line, a blank line, "sub:", "total 12", then sub's listing.
std::string FakeFtpServer::LsListText(const std::string &cwd, const std::string &args,
                                      bool all) const {
  std::vector<std::string> words;
  size_t from = 0;
  while (from < args.size()) {
    const size_t blank = args.find(' ', from);
    const size_t end = blank == std::string::npos ? args.size() : blank;
    if (end > from) words.push_back(args.substr(from, end - from));
    from = end + 1;
  }
  Session at;
  at.cwd = cwd;
  // With no words the cwd is listed, and there is no existence check and no error.
  if (words.empty()) return "total 12\r\n" + ListText(cwd, false, all);
  std::string errors, files;
  std::vector<std::pair<std::string, std::string>> folders;  // word, path
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::string &word : words) {
      std::string path = Resolve(at, word);
      // glob(3) with quoting: "\" takes the next character as it stands
      // ("a\b" names "ab"); with no such item the word stays as it came.
      if (word.find('\\') != std::string::npos) {
        std::string unquoted;
        for (size_t i = 0; i < word.size(); ++i) {
          if (word[i] == '\\' && i + 1 < word.size()) ++i;
          unquoted += word[i];
        }
        if (entries_.count(Resolve(at, unquoted))) path = Resolve(at, unquoted);
      }
      auto found = entries_.find(path);
      if (found == entries_.end())
        errors += options_.lsSplit == Options::LsSplit::kLinuxFtpd
                      ? "/bin/ls: cannot access '" + word + "': No such file or directory\r\n"
                      : word + ": No such file or directory\r\n";
      else if (found->second.folder)
        folders.emplace_back(word, path);
      else
        files += ListLine(path, found->second);
    }
  }
  std::string text = errors + files;
  for (size_t i = 0; i < folders.size(); ++i) {
    if (i > 0 || !files.empty()) text += "\r\n";
    if (words.size() > 1) text += folders[i].first + ":\r\n";
    text += "total 12\r\n" + ListText(folders[i].second, false, all);
  }
  return text;
}

// With globTilde and a "~" anywhere in the argument, the argument is matched against entries one
// name at a time, and the first existing match in sorted order wins. Without a match, the plain
// resolved path is kept. Only the "~user" shapes (a leading "~" or "/~") give false, which callers
// answer with 550. Links are not followed.
bool FakeFtpServer::GlobbedPath(const Session &s, const std::string &arg, std::string *path) const {
  *path = Resolve(s, arg);
  if (!options_.globTilde || arg.find('~') == std::string::npos) return true;
  std::string pattern = arg;
  // "/~x" loses its slash and becomes "~x", so the next line treats it as a user's home as well.
  if (pattern.compare(0, 2, "/~") == 0) pattern.erase(0, 1);
  if (pattern[0] == '~') return false;  // "~user": a home folder
  Session root;
  std::lock_guard<std::mutex> lock(mutex_);
  for (const std::string &one : ExpandBraces(pattern)) {
    // Matching starts at the root for an absolute pattern, else at the cwd.
    std::vector<std::string> at = {one[0] == '/' ? "/" : s.cwd};
    size_t from = 0;
    while (from <= one.size() && !at.empty()) {
      size_t slash = one.find('/', from);
      if (slash == std::string::npos) slash = one.size();
      const std::string part = one.substr(from, slash - from);
      from = slash + 1;
      if (part.empty()) continue;
      std::vector<std::string> next;
      for (const std::string &folder : at) {
        // A name without wildcard characters is appended as it stands (a "~" is not one of them).
        // Resolve with a default Session only folds "." and "..", since folder is already
        // absolute.
        if (part.find_first_of("*?[\\") == std::string::npos) {
          next.push_back(Resolve(root, folder + "/" + part));
          continue;
        }
        const std::string prefix = folder == "/" ? "/" : folder + "/";
        for (const auto &e : entries_) {
          if (e.first == "/" || e.first.compare(0, prefix.size(), prefix) != 0 ||
              e.first.find('/', prefix.size()) != std::string::npos)
            continue;
          // FNM_PERIOD makes a leading dot match only an explicit dot, so "*" skips hidden names.
          if (fnmatch(part.c_str(), e.first.substr(prefix.size()).c_str(), FNM_PERIOD) == 0)
            next.push_back(e.first);
        }
      }
      at.swap(next);
    }
    std::sort(at.begin(), at.end());
    for (const std::string &match : at)
      if (entries_.count(match)) {
        *path = match;  // the first existing match
        return true;
      }
  }
  return true;  // nothing matched: the path as given
}

// Runs one control connection: greets, reads CRLF-ended lines, records each, applies refusals,
// canned answers and Fault rules under mutex_, then handles the line by its upper-cased verb. It
// ends on QUIT, a 421 refusal, a closed or silent connection (six times kWaitMs), a Fault rule
// that cuts it, or stopping_. On the way out it closes its sockets and drops the control socket
// from sockets_.
void FakeFtpServer::Serve(int control) {
  Session s;
  s.control = control;
  s.cwd = options_.home.empty() ? "/" : options_.home;
  bool cutAfterThis = false;  // the command is carried out, its answer lost
  // Once cutAfterThis is set, reply() claims success without sending, so the command takes effect,
  // its answer is lost, and the loop then ends.
  auto reply = [&](const std::string &text) {
    return cutAfterThis || SendAll(control, text + "\r\n");
  };
  // Accepts the data connection of a transfer.
  auto openData = [&]() -> int {
    if (s.passive < 0) return -1;
    int fd = -1;
    if (WaitReadable(s.passive, kWaitMs)) fd = accept4(s.passive, nullptr, nullptr, SOCK_CLOEXEC);
    close(s.passive);
    s.passive = -1;
    return fd;
  };
  reply("220 Fake FTP ready");
  std::string pending;
  bool dropped = false;
  std::string stray;  // follows the answer to the line just served
  while (!stopping_ && !dropped && !cutAfterThis) {
    if (!stray.empty()) {
      // The stray line goes out before the next command is read, so the client sees one unasked
      // line after the answer to the previous command.
      reply(stray);
      stray.clear();
    }
    size_t eol;
    // Only CRLF ends a command. A line ended by a bare LF waits for more bytes.
    while ((eol = pending.find("\r\n")) == std::string::npos) {
      if (!WaitReadable(control, kWaitMs * 6)) {
        dropped = true;
        break;
      }
      char chunk[4096];
      const ssize_t n = recv(control, chunk, sizeof chunk, 0);
      if (n <= 0) {
        dropped = true;
        break;
      }
      pending.append(chunk, static_cast<size_t>(n));
    }
    if (dropped) break;
    const std::string line = pending.substr(0, eol);
    pending.erase(0, eol + 2);
    Record(line);
    const size_t space = line.find(' ');
    const std::string verb = Upper(line.substr(0, space));
    const std::string arg = space == std::string::npos ? "" : line.substr(space + 1);

    bool refuse = false;
    std::string answer;
    int64_t dropData = -1;  // a fault's cut of this command's data
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto found = refusals_.find(verb);
      if (found != refusals_.end() && found->second > 0) {
        --found->second;
        refuse = true;
      }
      auto after = answers_.find(verb);
      // allowed is decremented on every use, not only while it is positive, so once it reaches 0
      // every later use answers until count runs out.
      if (after != answers_.end() && after->second.allowed-- <= 0) {
        answer = after->second.reply;
        if (--after->second.count <= 0) answers_.erase(after);
      }
      // Only the first matching rule with count nonzero applies. A negative count is never
      // decremented, so that rule applies forever. A pending skip is used up and ends the search,
      // so the line passes and no later rule is checked. Of the effects, a data cut wins, then a
      // reply, and a stray line alone lets the command run normally.
      for (Fault &fault : faults_) {
        if (fault.count == 0 || !fault.matches(line)) continue;
        if (fault.skip > 0) {
          --fault.skip;
          break;
        }
        if (fault.count > 0) --fault.count;
        stray = fault.stray;  // sent once the line is answered
        if (fault.dataBytes >= 0) dropData = fault.dataBytes;
        else if (!fault.reply.empty()) answer = fault.reply;
        else if (stray.empty() && fault.afterDoing) cutAfterThis = true;
        else if (stray.empty()) dropped = true;
        break;
      }
    }
    // A cut before the command is carried out leaves without any effect or answer.
    if (dropped) break;  // cut before the command is carried out
    // A canned answer comes before the refusal and before normal handling, even for a client that
    // has not signed in.
    if (!answer.empty()) {
      reply(answer);
    } else if (refuse) {
      reply("421 Service not available, closing control connection");
      break;
    } else if (verb == "USER") {
      s.user = arg;
      reply("331 Password please");
    } else if (verb == "PASS") {
      s.signedIn = s.user == options_.user && arg == options_.password;
      reply(s.signedIn ? "230 Signed in" : "530 Login incorrect");
    } else if (verb == "QUIT") {
      reply("221 Bye");
      break;
    } else if (!s.signedIn) {
      reply("530 Please sign in");
    } else if (verb == "PWD") {
      reply("257 \"" + s.cwd + "\" is the current folder");
    } else if (verb == "CWD") {
      const std::string path = Resolve(s, arg);
      std::lock_guard<std::mutex> lock(mutex_);
      // Links are followed to test the target, but the unfollowed path becomes the cwd, so PWD
      // shows the link's name. The unreadable check also uses the unfollowed path.
      auto found = entries_.find(Followed(path));
      const bool there = found != entries_.end() && found->second.folder;
      const bool refused = there && unreadable_.count(path) && !enterable_.count(path);
      if (there && !refused) s.cwd = path;
      if (options_.vsftpdReplies)
        reply(there && !refused ? "250 Directory successfully changed." : "550 Failed to change directory.");
      else if (refused)
        reply("550 " + arg + ": Permission denied");
      else
        reply(there ? "250 OK" : "550 No such folder");
    } else if (verb == "CDUP") {
      // CDUP checks nothing and always succeeds, and at "/" it stays there.
      s.cwd = ParentOf(s.cwd);
      reply("250 OK");
    } else if (verb == "TYPE" || verb == "MODE" || verb == "STRU" || verb == "NOOP") {
      reply("200 OK");
    } else if (verb == "SYST") {
      reply("215 UNIX Type: L8");
    } else if (verb == "FEAT") {
      std::string text = "211-Features:\r\n EPSV\r\n PASV\r\n SIZE\r\n MDTM\r\n REST STREAM\r\n";
      if (options_.mlsd) text += " MLST type*;size*;modify*;\r\n";
      if (options_.mfmt) text += " MFMT\r\n";
      if (options_.utf8) text += " UTF8\r\n";
      // The multi-line answer goes straight to SendAll, so a cut-after rule does not hold it back.
      SendAll(control, text + "211 End\r\n");
    } else if (verb == "OPTS") {
      const std::string what = Upper(arg);
      // A server with utf8 but without optsUtf8 lists UTF8 in FEAT yet refuses OPTS UTF8 with 504.
      if (what.rfind("UTF8", 0) == 0 && options_.utf8 && !options_.optsUtf8) {
        reply("504 Not implemented for that parameter");
        continue;
      }
      const bool ok = (what.rfind("UTF8", 0) == 0 && options_.utf8) ||
                      (what.rfind("MLST", 0) == 0 && options_.mlsd);
      reply(ok ? "200 OK" : "501 Not understood");
    } else if (verb == "EPSV" || verb == "PASV") {
      // While badPassive_ is positive, each passive reply is unusable: EPSV names a non-numeric
      // port, PASV gives only four numbers, and no listener is opened, so the following transfer
      // gets 425.
      if (badPassive_.load() > 0) {
        --badPassive_;
        reply(verb == "EPSV" ? "229 Entering Extended Passive Mode (|||not-a-port|)"
                             : "227 Entering Passive Mode (127,0,0,1)");
        continue;
      }
      // A second EPSV or PASV replaces the earlier listener.
      if (s.passive >= 0) close(s.passive);
      int port = 0;
      s.passive = Listen(&port);
      if (verb == "EPSV")
        reply("229 Entering Extended Passive Mode (|||" + std::to_string(port) + "|)");
      else
        reply("227 Entering Passive Mode (127,0,0,1," + std::to_string(port / 256) + "," +
              std::to_string(port % 256) + ")");
    } else if (verb == "MDTM" && options_.mdtmSet && arg.size() > 15 && arg[14] == ' ' &&
               arg.find_first_not_of("0123456789") == 14) {
      std::string path;
      if (!GlobbedPath(s, arg.substr(15), &path)) {
        reply("550 " + arg.substr(15) + ": No such file or directory.");
        continue;
      }
      std::lock_guard<std::mutex> lock(mutex_);
      auto found = entries_.find(path);
      if (found == entries_.end() || found->second.folder) {
        reply("550 Not a plain file");
      } else {
        tm fields{};
        strptime(arg.substr(0, 14).c_str(), "%Y%m%d%H%M%S", &fields);
        // The stamp is read as UTC by timegm, and the entry found without following links is the
        // one changed.
        found->second.mtime = timegm(&fields);
        reply("213 " + arg.substr(0, 14));
      }
    } else if (verb == "SIZE" || verb == "MDTM") {
      std::string path;
      if (!GlobbedPath(s, arg, &path)) {
        reply("550 " + arg + ": No such file or directory.");
        continue;
      }
      std::lock_guard<std::mutex> lock(mutex_);
      // Queries follow links, and SIZE reports a stated size when one was set.
      auto found = entries_.find(Followed(path));
      if (found == entries_.end() || found->second.folder)
        reply("550 Not a plain file");
      else if (verb == "MDTM")
        reply("213 " + TimeStamp(found->second.mtime));
      else
        reply("213 " + std::to_string(StatedSize(found->first, found->second)));
    } else if (verb == "MFMT") {
      const size_t blank = arg.find(' ');
      const std::string stamp = arg.substr(0, blank);
      const std::string named = blank == std::string::npos ? "" : arg.substr(blank + 1);
      std::string path;
      if (!GlobbedPath(s, named, &path)) {
        reply("550 " + named + ": No such file or directory.");
        continue;
      }
      std::lock_guard<std::mutex> lock(mutex_);
      auto found = entries_.find(Followed(path));
      if (!options_.mfmt) {
        reply("500 Unknown command");
      } else if (found == entries_.end() || stamp.size() != 14) {
        reply("550 Cannot set");
      } else {
        tm fields{};
        strptime(stamp.c_str(), "%Y%m%d%H%M%S", &fields);
        found->second.mtime = timegm(&fields);
        reply("213 Modify=" + stamp + "; " + path);
      }
    } else if (verb == "MLST" && options_.mlsd && options_.mlsdFollowsLinks) {
      const std::string path = Resolve(s, arg);
      std::string facts;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        facts = FollowedFacts(path);
      }
      if (facts.empty())
        reply("550 No such file or directory.");
      else
        reply("250-Listing " + path + "\r\n " + facts + " " + path + "\r\n250 End MLST.");
    } else if (verb == "REST") {
      // atoll gives 0 for text that is not a number. The offset stays until the next RETR.
      s.rest = std::atoll(arg.c_str());
      reply("350 Restarting");
    } else if (verb == "LIST" || verb == "NLST" || verb == "MLSD") {
      if (verb == "MLSD" && !options_.mlsd) {
        reply("500 Unknown command");
        continue;
      }
      // Options ("-a", "-la") stand before the path.
      std::string path = arg;
      bool all = false, option = false;
      // Only LIST takes option words, and "-a" or "-la" sets all. "LIST -l x" leaves "x" as the
      // path.
      while (verb == "LIST" && !path.empty() && path[0] == '-') {
        const size_t blank = path.find(' ');
        const std::string flags = path.substr(1, blank == std::string::npos ? blank : blank - 1);
        all = all || flags.find('a') != std::string::npos;
        option = true;
        path = blank == std::string::npos ? "" : path.substr(blank + 1);
      }
      // listOptionReply answers any LIST that carried options, with no data connection opened.
      if (option && !options_.listOptionReply.empty()) {
        reply(options_.listOptionReply);
        continue;
      }
      std::string text, start = "150 Listing", end = "226 Done";
      if (options_.lsSplit != Options::LsSplit::kNone && verb == "LIST") {
        text = LsListText(s.cwd, path, all);
        start = "150 Opening ASCII mode data connection for '/bin/ls'.";
        end = "226 Transfer complete.";
      } else if (options_.vsftpdReplies && verb == "LIST") {
        const bool opened = VsftpdListText(s.cwd, path, all, &text);
        start = "150 Here comes the directory listing.";
        end = opened ? "226 Directory send OK." : "226 Transfer done (but failed to open directory).";
      } else {
        const std::string folder = path.empty() ? s.cwd : Resolve(s, path);
        bool denied = false;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          denied = unreadable_.count(folder) > 0;
        }
        // An unreadable folder gets 550 from MLSD, while LIST sends an empty listing and ends with
        // the words below.
        if (verb == "MLSD" && denied) {
          reply("550 " + path + ": Permission denied");
          continue;
        }
        text = verb == "LIST" && options_.globArguments && HoldsPattern(path)
                   ? PatternListText(folder, all)
                   : ListText(folder, verb == "MLSD", all);
        // The words one such server ends an unread folder's listing with.
        if (denied) end = "226 Transfer done (but failed to open directory)";
      }
      // The 150 line goes out before Serve waits for the data connection.
      reply(start);
      const int data = openData();
      if (data < 0) {
        reply("425 No data connection");
        continue;
      }
      // The whole listing is sent and the data socket is closed, which is how the client sees its
      // end.
      SendAll(data, text);
      close(data);
      reply(end);
    } else if (verb == "RETR") {
      const std::string path = Resolve(s, arg);
      std::string bytes;
      int64_t stated = -1;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = entries_.find(Followed(path));
        if (found == entries_.end() || found->second.folder) {
          reply("550 No such file");
          continue;
        }
        bytes = found->second.bytes;
        // stated is taken only when a size was set with StateSize, and only then does the 150 line
        // carry it.
        if (statedSizes_.count(found->first)) stated = StatedSize(found->first, found->second);
      }
      // An offset at or past the end sends no bytes.
      bytes = s.rest < static_cast<int64_t>(bytes.size()) ? bytes.substr(static_cast<size_t>(s.rest)) : "";
      s.rest = 0;
      if (stated >= 0)
        reply("150 Opening BINARY mode data connection for " + arg + " (" + std::to_string(stated) + " bytes)");
      else
        reply("150 Sending " + std::to_string(bytes.size()) + " bytes");
      const int data = openData();
      if (data < 0) {
        reply("425 No data connection");
        continue;
      }
      // A Fault rule's data cut wins, and dropAfter_ is consumed (reset to -1) only when there is
      // none. Traced with drop 10 on a 100-byte file: 10 bytes are sent, and then both connections
      // close with no reply. A drop at or past the size sends the file whole and answers normally.
      const int64_t drop = dropData >= 0 ? dropData : dropAfter_.exchange(-1);
      if (drop >= 0 && drop < static_cast<int64_t>(bytes.size())) {
        SendAll(data, bytes.substr(0, static_cast<size_t>(drop)));
        close(data);
        dropped = true;  // both connections go without a word
        break;
      }
      const bool sent = SendAll(data, bytes);
      close(data);
      reply(sent ? "226 Done" : "426 Aborted");
    } else if (verb == "STOR") {
      // The stored name is made from the argument with blank and byte mapping, then links are
      // followed under the lock, so a link's name writes its target. The parent must be an
      // existing folder entry.
      std::string path = Stored(Resolve(s, WrittenArgument(arg)));
      {
        std::lock_guard<std::mutex> lock(mutex_);
        path = Followed(path);
        auto parent = entries_.find(ParentOf(path));
        if (path.empty() || parent == entries_.end() || !parent->second.folder) {
          reply("553 No such folder");
          continue;
        }
      }
      reply("150 Send it");
      const int data = openData();
      if (data < 0) {
        reply("425 No data connection");
        continue;
      }
      std::string bytes;
      // The cut is fixed before reading, so a later change to dropAfter_ does not affect this
      // upload.
      const int64_t drop = dropData >= 0 ? dropData : dropAfter_.exchange(-1);
      char chunk[65536];
      for (;;) {
        if (!WaitReadable(data, kWaitMs)) break;
        const ssize_t n = recv(data, chunk, sizeof chunk, 0);
        if (n <= 0) break;
        bytes.append(chunk, static_cast<size_t>(n));
        // Reading stops once at least drop bytes have come. A final chunk that runs past drop is
        // kept whole, so with drop 100 and one 150-byte chunk all 150 bytes are stored.
        if (drop >= 0 && static_cast<int64_t>(bytes.size()) >= drop) break;
      }
      // What came is on the server before the connection goes, as with a
      // server writing an upload as it comes.
      const int64_t cut = cutStore_.exchange(-1);
      // cutStore_ shortens only what is stored, and the transfer still ends with 226: with cut 5,
      // "hello world" is stored as "hello".
      if (cut >= 0 && static_cast<int64_t>(bytes.size()) > cut) bytes.resize(static_cast<size_t>(cut));
      {
        std::lock_guard<std::mutex> lock(mutex_);
        // A file written onto a name that holds one goes under the first
        // free ".1", ".2", ... of it, chosen once the bytes are in.
        if (options_.numberWritesOnto) {
          const std::string asked = path;
          // Traced with "f" and "f.1" both present: the upload goes to "f.2".
          for (int n = 1; entries_.count(path); ++n) path = asked + "." + std::to_string(n);
        }
        Entry &e = entries_[path];
        e.folder = false;
        e.bytes = bytes;
        // The new mtime comes from the server's wall clock.
        e.mtime = static_cast<int64_t>(time(nullptr));
      }
      close(data);
      // With a data cut the connection closes without an answer, after the bytes were stored, even
      // if fewer than drop bytes came.
      if (drop >= 0) {
        dropped = true;
        break;
      }
      reply("226 Stored");
    } else if (verb == "DELE" || verb == "RMD") {
      std::string path;
      if (!GlobbedPath(s, arg, &path)) {
        reply("550 " + arg + ": No such file or directory.");
        continue;
      }
      std::lock_guard<std::mutex> lock(mutex_);
      auto found = entries_.find(path);
      const bool ok = found != entries_.end() && found->second.folder == (verb == "RMD");
      if (ok) entries_.erase(found);
      reply(ok ? "250 Deleted" : "550 Cannot delete");
    } else if (verb == "MKD") {
      std::string path;
      if (!GlobbedPath(s, WrittenArgument(arg), &path)) {
        reply("550 " + arg + ": No such file or directory.");
        continue;
      }
      path = Stored(path);
      std::lock_guard<std::mutex> lock(mutex_);
      // The parent must be an existing folder entry, and an existing name of either kind refuses
      // the creation.
      const bool ok = entries_.find(path) == entries_.end() &&
                      entries_.count(ParentOf(path)) && entries_[ParentOf(path)].folder;
      if (ok) entries_[path].folder = true;
      reply(ok ? "257 \"" + path + "\" created" : "550 Cannot create");
    } else if (verb == "RNFR") {
      std::string path;
      if (!GlobbedPath(s, arg, &path)) {
        reply("550 " + arg + ": No such file or directory.");
        continue;
      }
      // The path is kept even when nothing is there. RNTO then finds no source and answers 503.
      s.renameFrom = path;
      std::lock_guard<std::mutex> lock(mutex_);
      reply(entries_.count(s.renameFrom) ? "350 Ready" : "550 No such item");
    } else if (verb == "RNTO") {
      std::string to;
      if (!GlobbedPath(s, WrittenArgument(arg), &to)) {
        reply("550 " + arg + ": No such file or directory.");
        continue;
      }
      to = Stored(to);
      std::lock_guard<std::mutex> lock(mutex_);
      auto found = entries_.find(s.renameFrom);
      if (found == entries_.end()) {
        reply("503 RNFR first");
        continue;
      }
      // Without renameOverFiles an existing target is refused. Only the one key moves, so items
      // stored below a renamed folder keep their old paths.
      if (!options_.renameOverFiles && entries_.count(to)) {
        reply("553 Target exists");
        continue;
      }
      Entry moved = found->second;
      entries_.erase(found);
      entries_[to] = moved;
      reply("250 Renamed");
    } else {
      reply("502 Not implemented");
    }
  }
  if (s.passive >= 0) close(s.passive);
  shutdown(control, SHUT_RDWR);
  close(control);
  std::lock_guard<std::mutex> lock(mutex_);
  // The socket leaves sockets_ under the lock so the destructor will not shut a descriptor number
  // that may already be reused.
  sockets_.erase(std::remove(sockets_.begin(), sockets_.end(), control), sockets_.end());
}

// Makes a server whose listings end lines with bare LF, holding in folder files named "\r", "\n"
// and "\nlater.txt" beside plain ones. A client that splits a listing at line ends meets names
// that contain those bytes.
std::unique_ptr<FakeFtpServer> LfListingServer(bool mlsd, const std::string &folder) {
  FakeFtpServer::Options options;
  options.mlsd = mlsd;
  options.lfLineEnds = true;
  auto server = std::make_unique<FakeFtpServer>(options);
  server->PutFolder(folder);
  server->PutFile(folder + "/\r", "cr");
  server->PutFile(folder + "/next.txt", "next");
  server->PutFile(folder + "/\n", "lf");
  server->PutFile(folder + "/\nlater.txt", "later");
  server->PutFile(folder + "/x", "the file x");
  return server;
}
