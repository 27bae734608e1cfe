// The name probe folders of ours (name_probes.cpp makes them): a folder of
// a probe's form is ours only while a note shows that this object or an
// earlier run made it, and a listing shows it an empty plain folder; any
// other (one holding anything, a link, one no note names) is the user's
// and never touched. A probe that stays (its removal refused) is told in a
// row of every run with the server's words to its own removal, and no
// other is made while it stays.
//
// A probe's note is a cut attempt's (leftover_report.h) whose path is the
// probe's home folder (that of the write it was made for, whose listings
// carry the note on), a line break and the probe's id: FTP paths hold no
// line break, and a reader of temporaries' notes passes it over.
#include "common/write_log.h"
#include "plugins/frame/frame_log.h"
#include "plugins/frame/leftover_report.h"
#include "plugins/ftp/our_files.h"
#include "plugins/ftp/server_path.h"
#include "plugins/ftp/temporary_names.h"

namespace ftp {
namespace {

std::string MarkOf(const std::string &id) { return NameProbeMark(LastName(id)); }

// The probe's id and home from a note's path: false for one of another form.
bool ProbePath(const std::string &path, std::string *home, std::string *id) {
  const size_t lineBreak = path.find('\n');
  if (lineBreak == std::string::npos) return false;
  *home = path.substr(0, lineBreak);
  *id = path.substr(lineBreak + 1);
  return id->find('\n') == std::string::npos && IsNameProbeForm(LastName(*id));
}

}  // namespace

void OurFiles::TakeProbeNotes(const char *notes) {
  for (const CutAttempt &attempt : ReadCutAttempts(notes)) {
    ProbeRecord record;
    if (!ProbePath(attempt.temporary, &record.home, &record.id)) continue;
    record.at = attempt.at;
    record.refused = attempt.kept;
    std::lock_guard<std::mutex> lock(mutex_);
    // The note of its making and that of its refusal may both be there.
    ProbeRecord &kept = probes_[MarkOf(record.id)];
    const bool refused = kept.refused || record.refused;
    if (kept.id.empty() || record.refused) kept = record;
    kept.refused = refused;
  }
}

void OurFiles::TellProbe(const ProbeRecord &record, const std::string &folder, bool row) {
  CutAttempt note;
  note.temporary = record.home + "\n" + record.id;
  note.at = record.at;
  note.kept = record.refused;
  if (note.kept) note.size = 0;
  ReportCutAttempt(manager_, pid_, server_->HostFolderId(folder), note);
  if (row && !record.reply.empty())
    ReportRefusedRemoval(manager_, pid_, server_->HostFolderId(folder),
                         server_->ShownName(LastName(record.id)), record.reply);
}

bool OurFiles::ProbesBlocked() {
  std::vector<std::string> unjudged;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto &[mark, record] : probes_)
      if (!record.made && !record.judged) unjudged.push_back(mark);
  }
  // An earlier run's: removed first where it can be (its home's listing
  // tells of it).
  for (const std::string &mark : unjudged) JudgeProbe(mark, std::string(), nullptr);
  std::lock_guard<std::mutex> lock(mutex_);
  return !probes_.empty();
}

void OurFiles::ProbeMaking(const std::string &id, const std::string &home) {
  ProbeRecord record;
  record.id = id;
  record.home = home;
  record.at = LocalSeconds();
  record.made = true;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    probes_[MarkOf(id)] = record;
  }
  TellProbe(record, home, false);
}

bool OurFiles::RemoveNewProbe(const std::string &id, std::string *standsAt, std::string *reply) {
  *standsAt = id;
  if (server_->RemoveOurs(id, true, reply) == OurFilesServer::Removal::kDone) return true;
  // A folder that lets items be made but not removed: ours goes to the
  // login folder, under its plain probe name, and is removed there.
  const std::string login = server_->LoginFolder();
  if (FolderKey(ParentId(id)) == FolderKey(login)) return false;
  const std::string moved = ChildId(login, MarkOf(id));
  if (!server_->RenameOurs(id, moved)) return false;
  std::string movedReply;
  if (server_->RemoveOurs(moved, true, &movedReply) == OurFilesServer::Removal::kDone) return true;
  // Refused there too: back in the folder it was made in, the one the
  // user's runs look at.
  if (server_->RenameOurs(moved, id)) return false;
  *standsAt = moved;
  *reply = movedReply;
  return false;
}

void OurFiles::ProbeGone(const std::string &id) {
  std::lock_guard<std::mutex> lock(mutex_);
  probes_.erase(MarkOf(id));
}

void OurFiles::ProbeStays(const std::string &id, const std::string &standsAt,
                          const std::string &reply) {
  WriteLog(FrameLogger(), LOG_WARNING,
           "[PROTOCOL  ] %s a name probe folder of ours cannot be removed: [%s] %s",
           "Protocol::write", standsAt.c_str(), reply.c_str());
  ProbeRecord record;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ProbeRecord &kept = probes_[MarkOf(id)];
    kept.id = standsAt;
    kept.judged = true;
    kept.refused = true;
    kept.reply = reply.empty() ? "the server did not remove it" : reply;
    record = kept;
  }
  TellProbe(record, record.home, true);
}

void OurFiles::JudgeProbe(const std::string &mark, const std::string &folder,
                          const std::vector<std::string> *shown) {
  ProbeRecord record;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = probes_.find(mark);
    if (found == probes_.end() || found->second.made || found->second.judged) return;
    // Judged once, by whichever listing comes first.
    found->second.judged = true;
    record = found->second;
  }
  const std::string in = ParentId(record.id);
  std::string at;
  ProbeShape shape = kProbeGone;
  if (shown && FolderKey(in) == FolderKey(folder)) {
    // The listing just made shows it among the empty plain folders, or not
    // (gone, or holding anything: the user's now).
    for (const std::string &id : *shown)
      if (MarkOf(id) == mark) {
        at = id;
        shape = kProbeEmpty;
      }
  } else {
    shape = server_->ProbeStanding(in, mark, &at);
  }
  std::string reply;
  const bool removed = shape == kProbeEmpty && server_->RemoveOurs(at, true, &reply) == OurFilesServer::Removal::kDone;
  if (shape == kProbeEmpty)
    WriteLog(FrameLogger(), LOG_WARNING,
             "[PROTOCOL  ] %s %s a name probe folder of ours an earlier run left: [%s] %s",
             "Protocol::_GetFileList", removed ? "removes" : "cannot remove", at.c_str(),
             reply.c_str());
  else if (shape == kProbeHolds)
    WriteLog(FrameLogger(), LOG_WARNING,
             "[PROTOCOL  ] %s a folder of ours an earlier run left holds items now: the user's: "
             "[%s]",
             "Protocol::_GetFileList", record.id.c_str());
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = probes_.find(mark);
  if (found == probes_.end()) return;
  if (removed || shape == kProbeGone || shape == kProbeHolds) {
    probes_.erase(found);
    return;
  }
  // Unread, or refused: it stays, and this object does not try it again.
  if (shape == kProbeUnread) return;
  found->second.id = at;
  found->second.refused = true;
  found->second.reply = reply.empty() ? "the server did not remove it" : reply;
}

void OurFiles::JudgeProbes(const std::string &folder, const std::vector<std::string> &shown) {
  const std::string key = FolderKey(folder);
  std::vector<std::string> here;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto &[mark, record] : probes_) {
      // One this object's check is looking at is left to it.
      if (live_.count(mark)) continue;
      if (FolderKey(ParentId(record.id)) == key || FolderKey(record.home) == key)
        here.push_back(mark);
    }
  }
  if (here.empty()) return;
  for (const std::string &mark : here) JudgeProbe(mark, folder, &shown);
  // Those that stay are told again with the folder their notes go with.
  std::vector<ProbeRecord> staying;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::string &mark : here) {
      const auto found = probes_.find(mark);
      if (found != probes_.end() && FolderKey(found->second.home) == key)
        staying.push_back(found->second);
    }
  }
  for (const ProbeRecord &record : staying) TellProbe(record, folder, true);
}

}  // namespace ftp
