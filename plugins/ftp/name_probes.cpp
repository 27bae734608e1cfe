// New names that a server may store otherwise than sent while it looks
// every name up as sent, so that a write could land on another item and no
// look-up beforehand shows it. pure-ftpd stores an item whose STOR, RNTO or
// MKD argument begins with a blank (also after "./") with "_" for it, while
// a blank after another folder's name is kept; and blanks at the end of a
// new name, and control characters, as "_". Before the first write of a
// sign-in whose argument has such a shape, a folder of ours made the same
// way shows what the server does; it goes again at once.
#include <algorithm>

#include "common/aerror.h"
#include "common/http/failure_text.h"
#include "common/write_log.h"
#include "plugins/frame/frame_log.h"
#include "plugins/ftp/ftp_protocol.h"
#include "plugins/ftp/listed_links.h"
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

// The reason for a name of a shape that cannot be checked while a probe
// folder of ours stays.
std::string UncheckedText(const std::string &shape) {
  return "a folder this program made for a moment to see how the server stores names could "
         "not be removed, so no other is made to see whether the server keeps " + shape +
         ", which a server may store under another item's name, so nothing is written";
}

}  // namespace

Protocol::NameVerdict Protocol::StoresNameAsSent(const std::string &key,
                                                 const std::string &changeInto,
                                                 const std::string &probeArgument,
                                                 const std::string &folder,
                                                 const std::string &probe,
                                                 const std::string &home) {
  std::lock_guard<std::mutex> lock(probesMutex_);
  const auto known = nameVerdicts_.find(key);
  if (known != nameVerdicts_.end()) return known->second;
  // A probe of ours stays that could not be removed: none is made while it
  // stays, so no more than one is ever left.
  if (ours_.ProbesBlocked()) return kNameUnchecked;
  // Ours while it is looked at (by its mark, which every form of it
  // holds): listings leave it to this probe. Noted before it is made.
  const std::string probeId = ChildId(folder, probe);
  OurFiles::Live live(ours_, NameProbeMark(probe));
  ours_.ProbeMaking(probeId, home);
  std::vector<std::string> commands;
  if (!changeInto.empty()) commands.push_back(changeInto);
  commands.push_back("MKD " + probeArgument);
  if (RunCommands(commands, nullptr, false, !changeInto.empty()) != CURLE_OK) {
    WriteLog(FrameLogger(), LOG_WARNING, "[PROTOCOL  ] %s a folder [%s] cannot be made in [%s]",
             "Protocol::write", probe.c_str(), folder.c_str());
    ours_.ProbeGone(probeId);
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
  std::string standsAt = probeId, reply;
  bool removed = !ours.empty();
  for (const std::string &id : ours) {
    std::string at, why;
    if (ours_.RemoveNewProbe(id, &at, &why)) continue;
    removed = false;
    standsAt = at;
    reply = why;
  }
  if (ours.empty()) {
    // Not seen (the folder cannot be listed): each form it may stand under
    // goes; whatever answers, the verdict stays unknown for the sign-in, so
    // no more are made.
    WriteLog(FrameLogger(), LOG_WARNING,
             "[PROTOCOL  ] %s the folder [%s] made in [%s] is not seen there",
             "Protocol::write", probe.c_str(), folder.c_str());
    for (const std::string &form : NameProbeForms(probe)) {
      std::string why;
      if (RemoveOurs(ChildId(folder, form), true, &why) == Removal::kDone) removed = true;
      else if (form == probe) reply = why;
    }
  }
  // Ours stays: told in a row, noted, and no other is made while it stays.
  if (removed)
    ours_.ProbeGone(probeId);
  else
    ours_.ProbeStays(probeId, standsAt, reply);
  nameVerdicts_[key] = verdict;
  return verdict;
}

ProbeShape Protocol::ProbeShapeOf(const std::string &id) {
  std::vector<_FS_FILE_V2> records;
  const int listed = ParseListing(id, &records, nullptr);
  if (listed == FILE_NOT_FOUND) return kProbeGone;
  if (listed != SUCCESS) return IsGone(id) ? kProbeGone : kProbeUnread;
  auto holds = [](const std::vector<_FS_FILE_V2> &entries) {
    for (const _FS_FILE_V2 &record : entries)
      if (!record.filename.empty() && record.filename != "." && record.filename != "..")
        return true;
    return false;
  };
  if (holds(records)) return kProbeHolds;
  // MLSD may leave out a link that leads nowhere (proftpd's does): what a
  // plain listing shows tells whether the folder holds anything.
  if (!ListsWithMlsd(id)) return kProbeEmpty;
  const std::string pending = PendingFailureText();
  ListingAnswer answer;
  const bool read = ReadDir(id, false, &answer) == SUCCESS;
  NoteFailureText(pending);
  if (!read) return kProbeUnread;
  records.clear();
  ReadListingLines(id, answer, &records);
  return holds(records) ? kProbeHolds : kProbeEmpty;
}

ProbeShape Protocol::ProbeStanding(const std::string &folder, const std::string &mark,
                                   std::string *id) {
  if (IsSftp(settings_)) return kProbeUnread;  // no probe is made there
  // What these listings answer is no reason of the caller's operation.
  const std::string pending = PendingFailureText();
  std::vector<_FS_FILE_V2> records;
  ListingLinks links;
  const int listed = ParseListing(folder, &records, &links);
  ProbeShape shape = listed == SUCCESS || listed == FILE_NOT_FOUND ? kProbeGone : kProbeUnread;
  for (size_t i = 0; listed == SUCCESS && i < records.size(); ++i) {
    const std::string &name = records[i].filename;
    if (!IsNameProbeForm(name) || NameProbeMark(name) != mark) continue;
    const bool link = std::any_of(links.links.begin(), links.links.end(),
                                  [&](const ListedLink &l) { return l.index == i; });
    if (!records[i].IsFolder() || link) {
      shape = kProbeHolds;
    } else {
      *id = ChildId(folder, name);
      shape = ProbeShapeOf(*id);
    }
    break;
  }
  NoteFailureText(pending);
  return shape;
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
            fromFolder ? ParentId(id) : LoginFolderId(settings_), probe, ParentId(id));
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
                           probe, ParentId(id));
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
