// The profile list: one row per profile of the account, with its storages,
// name, schedule, file count and last run, and the records behind the rows.
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QTreeWidget>

#include <cstdint>
#include <string>

#include "common/aerror.h"
#include "common/write_log.h"
#include "core/plugins/protocol.h"
#include "core/sync/sync_object.h"
#include "core/sync/sync_profile.h"
#include "ui/mainwindow/profile_roles.h"
#include "ui/mainwindow/profile_texts.h"
#include "ui/mainwindow/quillfern.h"
#include "ui/widgets/elided_label.h"

namespace {

// Alpha 0 makes text in this colour invisible; rows use it for column 0, where the row widget is
// shown.
const QColor kTransparent(255, 255, 255, 0);

// What an item of the account server holds; never throws.
bool ReadItem(const std::string &text, std::string *id, std::string *guid, JsonObject *settings) {
  // Only the id is required. A guid or settings that are missing or of the wrong type leave those
  // outputs untouched, and the call still returns true.
  try {
    JsonObject item(text.c_str());
    if (!item.Node().isObject()) return false;
    if (!item.Has("/id")) return false;
    *id = std::to_string(item.Get("/id").AsInt64());
    if (item.Has("/guid") && item.Get("/guid").Node().isString())
      *guid = item.Get("/guid").AsString();
    if (!item.Has("/settings") || !item.Get("/settings").Node().isString()) return true;
    JsonObject document(item.Get("/settings").AsString().c_str());
    if (document.Node().isObject()) *settings = document;
    return true;
  } catch (...) {
    // After an exception the item counts as read only if its id was already taken, so LoadSyncs
    // can still offer it for removal as unreadable.
    return !id->empty();
  }
}

// An item id's place in the order the server made the items.
int64_t ItemOrder(const std::string &itemId) {
  try {
    // Ids compare as numbers, so "10" orders after "9".
    return std::stoll(itemId);
  } catch (...) {
    return INT64_MAX;  // not a number: after every numbered item
  }
}

QLabel *IconLabel(const QPixmap &pixmap, QWidget *owner) {
  auto *label = new QLabel(owner);
  label->setPixmap(pixmap);
  return label;
}

}  // namespace

bool Quillfern::IsBlockedHere(const _SYNCOBJ &profile, const std::string &deviceId) {
  const Protocol *from = profile.source ? profile.source->GetProtocol() : nullptr;
  const Protocol *to = profile.target ? profile.target->GetProtocol() : nullptr;
  // A profile missing the plug-in on either side counts as blocked here.
  if (!from || !to) return true;
  return IsOtherDevicesLocalProfile(profile.settings, deviceId, from->GetSupportProtocols(),
                                    to->GetSupportProtocols());
}

void Quillfern::BuildRowWidget(_SYNCOBJ &profile, bool blocked) {
  const QSize iconSize = ui.syncobj->iconSize();
  // Gives the side's icon scaled to the tree's icon size, or an empty pixmap when the side, its
  // plug-in or its icon is missing.
  auto scaled = [&iconSize](const ProtocolItem *side) {
    const Protocol *record = side ? side->GetProtocol() : nullptr;
    if (!record || record->GetIcon().isNull()) return QPixmap();
    return record->GetIcon().scaled(iconSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  };
  auto *row = new QWidget;
  auto *layout = new QHBoxLayout(row);
  layout->setContentsMargins(3, 3, 3, 3);
  layout->setSpacing(3);
  QLabel *icons[] = {IconLabel(scaled(profile.source.get()), this),
                     IconLabel(QPixmap(QStringLiteral(":/quillfern/Resources/arrow.png")), this),
                     IconLabel(scaled(profile.target.get()), this)};
  for (QLabel *icon : icons) {
    // A blocked profile shows its icons greyed out.
    icon->setEnabled(!blocked);
    layout->addWidget(icon);
  }
  // Long names and run times are cut with "…" and shown whole as a tooltip.
  profile.nameLabel = new ElidedLabel(this);
  layout->addWidget(profile.nameLabel);
  layout->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
  // The tree takes the row widget over and shows it in column 0 of the item.
  ui.syncobj->setItemWidget(profile.item, 0, row);
}

void Quillfern::RefreshRow(_SYNCOBJ &profile, const std::string &deviceId, const QDateTime &now,
                           bool withHistory) {
  // A forgotten profile has a null item and is skipped.
  if (!profile.item) return;
  const bool blocked = IsBlockedHere(profile, deviceId);
  if (profile.nameLabel)
    profile.nameLabel->setText(NameLabelText(ProfileDisplayName(profile.settings), blocked));
  profile.item->setText(1, ScheduleText(profile.settings));
  profile.item->setData(0, NotForThisDeviceRole, blocked);
  // Keeps the runner's flag in step with the row's NotForThisDeviceRole on every refresh.
  runner->SetNotForThisDevice(profile.guid, blocked);
  // Without history, only the name, schedule and blocked state change; UpdateSyncs refreshes the
  // file count and last run.
  if (!withHistory) return;
  const HistoryTexts history = ProfileHistoryTexts(profile.guid, now);
  profile.item->setText(2, history.files);
  profile.item->setText(3, history.lastRun);
}

int Quillfern::RowPosition(const std::string &itemId) const {
  // The server's item ids grow as profiles are made: rows in the order the
  // profiles were made, whatever order the server lists them in, so the list
  // reads the same after every sign-in and a new profile comes last.
  const int64_t order = ItemOrder(itemId);
  // Returns the index of the first row whose id orders after this one. With rows 3, 7 and 12, id 9
  // goes in at index 2. An id that is not a number orders after every row and goes last. Rows
  // whose profile cannot be found are passed over.
  const int rows = ui.syncobj->topLevelItemCount();
  for (int i = 0; i < rows; ++i) {
    const std::string guid = ui.syncobj->topLevelItem(i)->data(0, ProfileGuidRole).toString().toStdString();
    const std::shared_ptr<_SYNCOBJ> listed = Profile(guid);
    if (listed && ItemOrder(listed->id) > order) return i;
  }
  return rows;
}

void Quillfern::LoadSyncs(bool showconf) {
  // Without a token nothing is fetched; a failed fetch leaves the list as it is.
  if (core.GetToken().empty()) return;
  std::deque<std::string> items;
  try {
    items = core.GetItems();
  } catch (...) {
    return;
  }
  const std::string deviceId = core.GetDeviceId();
  const QDateTime now = QDateTime::currentDateTime();
  std::vector<std::string> unreadable;  // item ids offered for removal
  std::vector<std::string> added;       // guids of new rows to configure
  for (const std::string &text : items) {
    std::string id, guid;
    JsonObject settings(static_cast<const char *>(nullptr));
    if (!ReadItem(text, &id, &guid, &settings)) continue;
    // An item whose guid already has a profile only refreshes its row, without history; an item
    // without a guid never matches.
    if (std::shared_ptr<_SYNCOBJ> known = guid.empty() ? nullptr : Profile(guid)) {
      RefreshRow(*known, deviceId, now, false);
      continue;
    }
    // An item with no guid or with unreadable settings is logged and kept for the removal question
    // below.
    if (guid.empty() || !settings.Node().isObject()) {
      WriteLog(setup.log, LOG_ERROR, "[QUILLFERN ] Profile item %s cannot be read", id.c_str());
      unreadable.push_back(id);
      continue;
    }
    auto profile = std::make_shared<_SYNCOBJ>(guid, id, settings);
    // A side whose plug-in is not loaded here gets a side without one: the
    // profile is listed greyed and never runs on this computer, but stays
    // on the account for the devices that have the plug-in.
    auto side = [&](const char *path) {
      const std::string ids = ProfileText(settings, path);
      Protocol *record = registry.Find(ids);
      if (!record)
        WriteLog(setup.log, LOG_WARNING, "[QUILLFERN ] Profile %s : storage \"%s\" not loaded",
                 guid.c_str(), ids.c_str());
      // With a null record, IsBlockedHere finds no protocol on this side and blocks the profile.
      return std::make_unique<ProtocolItem>(record);
    };
    profile->source = side("/from/source");
    profile->target = side("/to/source");
    profile->timer.restart();
    profile->item = new QTreeWidgetItem(QTreeWidgetItem::Type);
    // The item must be in the tree before BuildRowWidget sets its widget with setItemWidget.
    ui.syncobj->insertTopLevelItem(RowPosition(id), profile->item);
    const bool blocked = IsBlockedHere(*profile, deviceId);
    BuildRowWidget(*profile, blocked);
    // The runner receives the profile before RefreshRow sets its not-for-this-device flag by guid.
    runner->AddProfile(profile, blocked);
    RefreshRow(*profile, deviceId, now, true);
    // RowPosition finds each row's profile through the guid stored here.
    profile->item->setData(0, ProfileGuidRole, QString::fromStdString(guid));
    profile->item->setForeground(0, kTransparent);
    // Configuration dialogs open only after the loop, so every new row is listed first.
    if (showconf) added.push_back(guid);
  }
  for (const std::string &id : unreadable) {
    // Each unreadable id is asked about only once per window: later LoadSyncs calls skip ids
    // already in unreadableAsked, whatever the answer was.
    if (!unreadableAsked.insert(id).second) continue;
    QMessageBox box(QMessageBox::Warning, QCoreApplication::applicationName(),
                    QApplication::tr("Invalid profile"), QMessageBox::Yes | QMessageBox::No, this);
    box.setInformativeText(QApplication::tr(
        "One of your Quillfern profiles cannot be read. Remove it from your account? If the "
        "issue persists, please contact Quillfern support."));
    // No is the default, so Enter keeps the item.
    box.setDefaultButton(QMessageBox::No);
    if (box.exec() != QMessageBox::Yes) continue;
    try {
      core.DeleteItem(id);
    } catch (...) {
      // A failed removal is only logged; the id stays in unreadableAsked, so it is not asked about
      // again.
      WriteLog(setup.log, LOG_ERROR, "[QUILLFERN ] Removing profile item %s failed", id.c_str());
    }
  }
  for (const std::string &guid : added) {
    // Each profile is looked up again by guid, and skipped if it is gone or has no row.
    std::shared_ptr<_SYNCOBJ> profile = Profile(guid);
    if (profile && profile->item) OnSyncConfiguration(profile->item, 0);
  }
}

void Quillfern::UpdateSyncs() {
  const std::string deviceId = core.GetDeviceId();
  const QDateTime now = QDateTime::currentDateTime();
  // Every refresh here includes history, unlike the refresh of known profiles in LoadSyncs.
  for (const std::shared_ptr<_SYNCOBJ> &profile : runner->Profiles())
    RefreshRow(*profile, deviceId, now, true);
}

void Quillfern::ForgetProfile(const std::string &guid) {
  // The runner hands back the profile it removed; an unknown guid does nothing.
  const std::shared_ptr<_SYNCOBJ> profile = runner->RemoveProfile(guid);
  if (!profile) return;
  QTreeWidgetItem *row = profile->item;
  {
    // The file lists are emptied under the profile's own mutex before the row goes.
    std::lock_guard<std::mutex> rows(profile->mutex);
    profile->fileItems.clear();
    profile->spareItems.clear();
  }
  // The tree pointers are nulled before the row is deleted, so anyone still holding the shared
  // profile finds no row, and RefreshRow skips it.
  profile->item = nullptr;
  profile->progressItem = nullptr;
  profile->nameLabel = nullptr;
  // Deleting a top-level item also takes it out of the tree, along with its child items.
  delete row;
}

void Quillfern::ClearProfiles() {
  // All profiles are taken from the runner at once. Each is detached from the tree before clear()
  // deletes every item.
  for (const std::shared_ptr<_SYNCOBJ> &entry : runner->ClearProfiles()) {
    _SYNCOBJ &profile = *entry;
    {
      std::lock_guard<std::mutex> rows(profile.mutex);
      profile.fileItems.clear();
      profile.spareItems.clear();
    }
    profile.item = nullptr;
    profile.progressItem = nullptr;
    profile.nameLabel = nullptr;
  }
  ui.syncobj->clear();
}
