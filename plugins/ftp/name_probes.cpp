// New names that a server may store otherwise than sent while it looks
// every name up as sent, so that a write could land on another item and no
// look-up beforehand shows it. pure-ftpd stores an item whose STOR, RNTO or
// MKD argument begins with a blank (also after "./") with "_" for it, while
// a blank after another folder's name is kept; and blanks at the end of a
// new name, and control characters, as "_". Before the first write of a
// sign-in whose argument has such a shape, a folder of ours made the same
// way shows what the server does; it goes again at once.
#include "common/aerror.h"
#include "common/write_log.h"
#include "plugins/frame/frame_log.h"
#include "plugins/ftp/ftp_protocol.h"
#include "plugins/ftp/operation_reason.h"
#include "plugins/ftp/server_path.h"
#include "plugins/ftp/temporary_names.h"

namespace ftp {
namespace {

bool Writes(const std::string &verb) { return verb == "STOR" || verb == "RNTO" || verb == "MKD"; }

// What of a new name's end a server may store otherwise: its trailing
// blanks and the control characters in it (FTP refuses all but DEL before).
std::string EndShape(const std::string &name) {
  std::string odd;
  for (char c : name)
    if (static_cast<unsigned char>(c) == 0x7f) odd += c;
  const size_t last = name.find_last_not_of(' ');
  const size_t trailing = name.size() - (last == std::string::npos ? 0 : last + 1);
  return trailing == 0 && odd.empty() ? std::string() : odd + std::string(trailing, ' ');
}

// The reason for a name of a shape that cannot be checked in its folder.
std::string UncheckedText(const std::string &shape) {
  return "the folder does not let this program remove the folder it makes for a moment to see "
         "whether the server keeps " + shape + ", which a server may store under another "
         "item's name, so nothing is written";
}

}  // namespace

Protocol::NameVerdict Protocol::StoresNameAsSent(const std::string &key,
                                                 const std::string &changeInto,
                                                 const std::string &probeArgument,
                                                 const std::string &folder,
                                                 const std::string &probe) {
  std::lock_guard<std::mutex> lock(probesMutex_);
  const auto known = nameVerdicts_.find(key);
  if (known != nameVerdicts_.end()) return known->second;
  // A probe of ours could not be removed there: none is left there again.
  if (ours_.ProbeStuckIn(folder)) return kNameUnchecked;
  // Ours while it is looked at (by its mark, which every form of it
  // holds): listings leave it to this probe.
  OurFiles::Live live(ours_, NameProbeMark(probe));
  std::vector<std::string> commands;
  if (!changeInto.empty()) commands.push_back(changeInto);
  commands.push_back("MKD " + probeArgument);
  if (RunCommands(commands, nullptr, false, !changeInto.empty()) != CURLE_OK) {
    WriteLog(FrameLogger(), LOG_WARNING, "[PROTOCOL  ] %s a folder [%s] cannot be made in [%s]",
             "Protocol::write", probe.c_str(), folder.c_str());
    return kNameUnknown;
  }
  // Ours is there under its own name, or under the server's form of it,
  // which still holds its mark; either goes again.
  bool listed = false;
  NameVerdict verdict = kNameUnknown;
  std::vector<std::string> ours;
  for (const _FS_FILE_V2 &entry : RawEntries(folder, &listed)) {
    if (entry.filename == probe) {
      verdict = kNameKept;
    } else if (entry.filename.find(NameProbeMark(probe)) != std::string::npos) {
      verdict = kNameReplaced;
      WriteLog(FrameLogger(), LOG_WARNING, "[PROTOCOL  ] %s the server stores [%s] as [%s]",
               "Protocol::write", probe.c_str(), entry.filename.c_str());
    } else {
      continue;
    }
    ours.push_back(ChildId(folder, entry.filename));
  }
  bool removed = !ours.empty();
  for (const std::string &id : ours) removed = ours_.RemoveProbe(id) && removed;
  if (ours.empty()) {
    // Not seen (the folder cannot be listed): each form it may stand under
    // goes; whatever answers, the verdict stays unknown for the sign-in, so
    // no more are made.
    WriteLog(FrameLogger(), LOG_WARNING,
             "[PROTOCOL  ] %s the folder [%s] made in [%s] is not seen there",
             "Protocol::write", probe.c_str(), folder.c_str());
    for (const std::string &form : NameProbeForms(probe))
      removed = DeleteQuietly(ChildId(folder, form), true) || removed;
    if (!removed) ours.push_back(ChildId(folder, probe));
  }
  if (!removed) {
    // Ours stays: hidden from listings, removed by a later one, the folder
    // told of; nothing of ours is made there again.
    ours_.KeepStuckProbes(folder, ours);
  }
  nameVerdicts_[key] = verdict;
  return verdict;
}

bool Protocol::WritesNamesAsSent(const std::vector<std::vector<PathCommand>> &sent,
                                 char **extra) {
  if (IsSftp(settings_)) return true;
  for (const std::vector<PathCommand> &together : sent) {
    std::vector<PathCommand> paths;
    for (const PathCommand &command : together)
      paths.push_back({command.verb, CommandPath(settings_, command.path)});
    std::vector<std::string> named;
    bool fromFolder = false;
    // A path that cannot be named is refused when its command is sent.
    if (!NameCommandPaths(paths, &named, &fromFolder)) continue;
    const std::string changeInto = fromFolder ? named[0] : std::string();
    for (size_t i = 0; i < together.size(); ++i) {
      if (!Writes(together[i].verb)) continue;
      const std::string &id = together[i].path;
      const std::string &line = named[fromFolder ? i + 1 : i];
      // Blanks that begin the argument: it names the item from the folder
      // it was changed into, or from the login folder.
      if (const size_t blanks = LeadingBlanks(line.substr(together[i].verb.size() + 1))) {
        const std::string probe = NameProbeName(std::string(blanks, ' '), std::string());
        const NameVerdict verdict = StoresNameAsSent(
            "begins with " + std::to_string(blanks), changeInto, probe,
            fromFolder ? ParentId(id) : LoginFolderId(settings_), probe);
        // Not seen kept is not written: nothing else would show the danger.
        if (verdict != kNameKept) {
          WriteLog(FrameLogger(), LOG_ERROR,
                   "[PROTOCOL  ] %s id: [%s] : its argument would begin with a blank that the "
                   "server %s",
                   "Protocol::write", id.c_str(),
                   verdict == kNameReplaced ? "does not keep" : "was not seen to keep");
          SetReason(extra,
                    verdict == kNameReplaced
                        ? "the server does not keep this name: it stores a name that begins with "
                          "a blank under another name, which may be another item's, so nothing "
                          "is written"
                    : verdict == kNameUnchecked
                        ? UncheckedText("a blank at the start of a name")
                        : "the server would not let a folder be made to show whether it keeps a "
                          "blank at the start of a name, which it may store under another "
                          "item's name, so nothing is written");
          return false;
        }
      }
      // Blanks at the end of the new name, or control characters in it,
      // made in its own folder as the write names it there.
      const std::string end = EndShape(LastName(id));
      if (end.empty()) continue;
      const std::string probe = NameProbeName(std::string(), end);
      const std::string probeId = ChildId(ParentId(id), probe);
      // Not seen either way: the look-ups before and after the write decide.
      const NameVerdict ending =
          StoresNameAsSent("ends with " + end, changeInto,
                           fromFolder ? probe : CommandPath(settings_, probeId), ParentId(id),
                           probe);
      if (ending == kNameUnchecked) {
        WriteLog(FrameLogger(), LOG_ERROR,
                 "[PROTOCOL  ] %s id: [%s] : the end of this name cannot be checked here",
                 "Protocol::write", id.c_str());
        SetReason(extra, UncheckedText("blanks at the end of a name or control characters"));
        return false;
      }
      if (ending != kNameReplaced) continue;
      WriteLog(FrameLogger(), LOG_ERROR,
               "[PROTOCOL  ] %s id: [%s] : the server does not keep the end of this name",
               "Protocol::write", id.c_str());
      SetReason(extra,
                "the server does not keep this name: it stores a name with blanks at its end "
                "or control characters under another name, which may be another item's, so "
                "nothing is written");
      return false;
    }
  }
  return true;
}

}  // namespace ftp
