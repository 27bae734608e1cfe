#include "plugins/ftp/self_entries.h"

#include "plugins/ftp/server_path.h"

namespace ftp {
namespace {

int Slot(ListCommand command) { return static_cast<int>(command); }

bool IsSelfEntry(const std::string &name) { return name == "." || name == ".."; }

}  // namespace

void SelfEntries::Note(ListCommand command, const std::vector<_FS_FILE_V2> &records) {
  if (records.empty()) return;
  bool shown = false;
  for (const _FS_FILE_V2 &record : records) shown = shown || IsSelfEntry(record.filename);
  std::atomic<int> &finding = findings_[Slot(command)];
  if (!shown) {
    // One answer without them and an empty answer can no longer be judged.
    finding = kNotShown;
    return;
  }
  int expected = kUnknown;
  finding.compare_exchange_strong(expected, kShown);
}

SelfEntries::Finding SelfEntries::Of(ListCommand command) const {
  return static_cast<Finding>(findings_[Slot(command)].load());
}

void SelfEntries::Clear() {
  for (std::atomic<int> &finding : findings_) finding = kUnknown;
}

bool IsOwnLineOnly(const ListingAnswer &answer, const std::vector<_FS_FILE_V2> &records,
                   const std::string &ownName) {
  if (answer.command == ListCommand::kMlsd || answer.fromWithin || records.size() != 1)
    return false;
  const _FS_FILE_V2 &only = records.front();
  if (ownName.empty() || IsSelfEntry(ownName) || !only.IsFolder()) return false;
  // "ls -l" shows a link it is asked to list as the link itself, under the
  // path it was given: no entry's name holds a "/".
  return only.filename == ownName ||
         (only.filename.find('/') != std::string::npos && LastName(only.filename) == ownName);
}

const char kUnreadFolderText[] = "the folder cannot be read";

std::string UnreadFolderReason(const std::string &why) {
  return std::string(kUnreadFolderText) + ": " + why;
}

bool IsUnreadFolderReason(const std::string &reason) {
  return reason.compare(0, sizeof kUnreadFolderText - 1, kUnreadFolderText) == 0;
}

std::string UnreadFolderText(const ListingAnswer &answer) {
  std::string text = UnreadFolderReason(
      "the server lists it without the \".\" and \"..\" it shows in every folder it can read");
  if (!answer.lastReply.empty()) text += " (" + answer.lastReply + ")";
  return text;
}

}  // namespace ftp
