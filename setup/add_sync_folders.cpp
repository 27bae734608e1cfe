// The add-sync dialog: the folder trees, new folders, and OK, which builds
// the profile, refuses a source folder that holds the target folder and
// stores the profile on the account server.
#include <QApplication>
#include <QComboBox>
#include <QFileIconProvider>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QLineEdit>
#include <QTreeWidget>

#include <set>
#include <vector>

#include "common/aerror.h"
#include "common/guarded_call.h"
#include "common/program_logger.h"
#include "common/write_log.h"
#include "core/events/posted_events.h"
#include "core/history/file_db.h"
#include "core/plugins/protocol.h"
#include "core/sync/find_files.h"
#include "core/sync/fs_object.h"
#include "core/sync/protocol_item.h"
#include "core/sync/sync_object.h"
#include "setup/add_sync.h"
#include "setup/folder_name.h"
#include "setup/profile_text.h"
#include "setup/sync_conf.h"
#include "ui/mainwindow/quillfern.h"
#include "ui/widgets/busy_indicator.h"

namespace {

QString Tr(const char *text) { return QApplication::translate("QApplication", text); }

// An item without an id under kFolderIdRole gives an empty string.
QString FolderId(const QTreeWidgetItem *item) { return item->data(0, kFolderIdRole).toString(); }

// The first selected item, or null when nothing is selected.
QTreeWidgetItem *Selected(QTreeWidget *tree) {
  const QList<QTreeWidgetItem *> items = tree->selectedItems();
  return items.isEmpty() ? nullptr : items.first();
}

}  // namespace

// The plug-in's extra text goes back through the same object's FreeMem. An empty id after the call
// falls back to the requested one: asking for "abc" and getting nothing back still yields id "abc"
// with the folder attribute.
_FS_FILE_V2 DescribeFolder(const std::shared_ptr<IProtocol_V2> &instance, const std::string &id) {
  _FS_FILE_V2 record;
  record.attr = FS_ATTR_FOLDER;
  char *extra = nullptr;
  GuardedCall([&] { return instance->GetFileInfo(id.c_str(), &record, &extra); });
  if (extra) instance->FreeMem(extra);
  if (record.id.empty()) record.id = id;
  return record;
}

// The indicator is hidden when the posted listing-done event arrives.
void AddSyncV2::OnSourceFolderExpand(QTreeWidgetItem *item) {
  ui.ctlBusy->show();
  FetchFolder(&source, item);
}

void AddSyncV2::OnTargetFolderExpand(QTreeWidgetItem *item) {
  ui.ctlBusy->show();
  FetchFolder(&target, item);
}

// Lists on the GUI thread; FindFiles's constructor fills `node` with what it finds. The
// listing-done event is posted even when nothing is listed, so the busy indicator is always
// hidden.
void AddSyncV2::FetchFolder(_SYNCOBJINFO *side, QTreeWidgetItem *item) {
  if (side->instance && item) {
    FSObject node(DescribeFolder(side->instance, FolderId(item).toStdString()), nullptr);
    try {
      FindFiles listing(&node, side->instance);
    } catch (...) {
      // A failed listing adds nothing.
    }
    const QList<FSObject *> &folders = node.GetFolders();
    if (folders.isEmpty()) {
      // An empty listing removes the expand arrow.
      item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
    } else {
      // Ids already present are skipped, so listing again only adds new folders: with children {a,
      // b} and a listing of {a, b, c}, only c is added.
      std::set<QString> known;
      for (int i = 0; i < item->childCount(); ++i) known.insert(FolderId(item->child(i)));
      const QIcon icon = QFileIconProvider().icon(QFileIconProvider::Folder);
      QList<QTreeWidgetItem *> added;
      for (FSObject *folder : folders) {
        const QString folderId = QString::fromStdString(folder->GetFile().id);
        if (!known.insert(folderId).second) continue;
        auto *child = new QTreeWidgetItem();
        child->setText(0, QString::fromStdString(folder->GetFile().filename));
        child->setData(0, kFolderIdRole, folderId);
        child->setIcon(0, icon);
        child->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
        added.append(child);
      }
      item->addChildren(added);
    }
    // Children are sorted by name after every listing, including ones that added nothing.
    item->sortChildren(0, Qt::AscendingOrder);
  }
  PostKvEvent<AddSyncListingDoneEvent>(this);
}

void AddSyncV2::OnCreateFolderSource() { CreateFolder(&source); }

void AddSyncV2::OnCreateFolderTarget() { CreateFolder(&target); }

// The new folder goes under the side's selected item. An invalid name or a refusal is explained in
// a box.
void AddSyncV2::CreateFolder(_SYNCOBJINFO *side) {
  QInputDialog ask(this);
  ask.setLabelText(Tr("Folder name to create"));
  if (ask.exec() != QDialog::Accepted) return;
  const QString name = ask.textValue();
  QTreeWidgetItem *item = Selected(side->folderTree);
  if (!item || !side->instance) return;
  // A name that is not one folder's is never asked of the storage; the
  // user learns why nothing was made, as when the storage refuses.
  const QString problem = FolderNameProblem(name);
  if (!problem.isEmpty()) {
    TellFolderNotCreated(name, problem);
    return;
  }
  ui.ctlBusy->show();
  const std::string parentId = FolderId(item).toStdString();
  _FS_FILE_V2 record;
  record.filename = name.toStdString();
  char *extra = nullptr;
  const int result =
      GuardedCall([&] { return side->instance->CreateDirectoryW(parentId.c_str(), &record, &extra); });
  // The plug-in's reason is copied before its buffer is freed.
  const QString why = extra ? QString::fromUtf8(extra) : QString();
  if (extra) side->instance->FreeMem(extra);
  // The parent is listed again whatever the result, so a folder that was made appears with its
  // storage id.
  FetchFolder(side, item);
  ui.ctlBusy->hide();
  // The plug-in's own text takes precedence; without it, the error code's name is shown.
  if (result != SUCCESS)
    TellFolderNotCreated(name, why.isEmpty() ? Tr("The storage refused it (%1).")
                                                   .arg(QString::fromLatin1(ErrorCodeName(result)))
                                             : why);
}

void AddSyncV2::TellFolderNotCreated(const QString &name, const QString &why) {
  QMessageBox box(QMessageBox::Warning, Tr("Create New Folder"),
                  Tr("Folder \"%1\" was not created.").arg(name), QMessageBox::Ok, this);
  box.setTextFormat(Qt::PlainText);
  box.setInformativeText(why);
  // The storage's own words, shown as they are, never read as markup.
  if (auto *label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
    label->setTextFormat(Qt::PlainText);
  box.setDefaultButton(QMessageBox::Ok);
  box.exec();
}

// OK needs a selected folder on both sides; each create button needs one on its own side.
void AddSyncV2::OnFolderSelChanged() {
  const bool from = Selected(ui.ctlSourceFolder) != nullptr;
  const bool to = Selected(ui.ctlTargetFolder) != nullptr;
  ui.btnOK->setEnabled(from && to);
  ui.btnCreateFolderSource->setEnabled(from);
  ui.btnCreateFolderTarget->setEnabled(to);
}

// Walks upward and never uses the top-level item's text. "Drive" > "Docs" > "2020" gives
// "/Docs/2020"; "Drive" > "/" > "home" gives "/home", because "/" already ends in a slash and the
// path then begins with one.
QString AddSyncV2::GetItemPath(QTreeWidgetItem *item) {
  QString path;
  for (QTreeWidgetItem *at = item; at; at = at->parent()) {
    // A child named "/" (the local root under the computer) already begins
    // the path: no second slash in front of it.
    if (!at->parent()) return path.startsWith(QLatin1Char('/')) ? path : QStringLiteral("/") + path;
    const QString text = at->text(0);
    if (path.isEmpty())
      path = text;
    else if (text.endsWith(QLatin1Char('/')))
      path = text + path;
    else
      path = text + QLatin1Char('/') + path;
  }
  return path;
}

bool AddSyncV2::BuildSide(_SYNCOBJINFO *side, JsonObject *out, std::string *account,
                          std::string *folder) {
  QTreeWidgetItem *item = Selected(side->folderTree);
  // False without a plug-in, object or selected folder; OnOK then leaves the dialog open.
  if (!side->plugin || !side->instance || !item) return false;
  JsonObject object;
  object.Set("source", side->plugin->GetSupportProtocols().toStdString());
  *account = AccountText(side->instance).toStdString();
  {
    // The plug-in hands its state ("pid", ...) to the option store; the text is not kept.
    std::vector<char> credential(kTokenBlockSize, '\0');
    int length = static_cast<int>(kTokenBlockSize);
    GuardedCall([&] { return side->instance->GetCredential(credential.data(), &length); });
  }
  // "auth" holds the sign-in document's "/auths", or the whole document when that is absent, or an
  // empty text when there is no object document.
  if (!side->authJson.IsValid() || !side->authJson.Node().isObject())
    object.Set("auth", std::string());
  else
    object.Set("auth", CompactText(side->authJson.Has("/auths") ? side->authJson.Get("/auths")
                                                                : side->authJson));
  // A missing or non-object document is replaced and given the global proxy group, so
  // option_fields is always written.
  if (!side->authJson.IsValid() || !side->authJson.Node().isObject()) side->authJson = JsonObject();
  if (!side->authJson.Has("/opts"))
    side->authJson.Set("opts", JsonObject(R"([{"data":[{"proxy_setting":"global"}]}])"));
  side->manager.SetValue("", "option_fields", CompactText(side->authJson.Get("/opts")).c_str());
  *folder = FolderId(item).toStdString();
  object.Set("target", *folder);
  object.Set("fullpath", GetItemPath(item).toStdString());
  const JsonObject conf = side->manager.ToJson();
  // "conf" is added only when the option store yields a valid object.
  if (conf.IsValid()) object.Set("conf", conf);
  *out = object;
  return true;
}

void AddSyncV2::OnOK() {
  // OK stays disabled while the profile is built and stored, and is enabled again on each way back
  // to the dialog.
  ui.btnOK->setEnabled(false);
  JsonObject from, to;
  std::string fromAccount, toAccount, fromFolder, toFolder;
  if (!BuildSide(&source, &from, &fromAccount, &fromFolder) ||
      !BuildSide(&target, &to, &toAccount, &toFolder)) {
    // OK is re-derived from the current selections.
    OnFolderSelChanged();
    return;
  }
  // Nesting can only happen within the same account on the same storage kind.
  if (fromAccount == toAccount && source.plugin->GetSupportProtocols() == target.plugin->GetSupportProtocols()) {
    const QString sourceId = QString::fromStdString(fromFolder);
    // Walks up from the target; finding the source's id there means the source folder holds the
    // target or is the target.
    for (QTreeWidgetItem *at = Selected(ui.ctlTargetFolder); at; at = at->parent()) {
      if (FolderId(at) == sourceId) {
        QMessageBox box(QMessageBox::Warning, windowTitle(),
                        Tr("Can not sync source folder that is ancestor of target folder."),
                        QMessageBox::Ok, this);
        box.setInformativeText(Tr("Choose another target folder please."));
        box.setDefaultButton(QMessageBox::Ok);
        box.exec();
        ui.btnOK->setEnabled(true);
        return;
      }
      // The walk stops below a parent without an id, such as a top-level item with no storage
      // folder.
      if (at->parent() && FolderId(at->parent()).isEmpty()) break;
    }
  }
  JsonObject &settings = profile->settings;
  settings.Set("from", from);
  settings.Set("to", to);
  settings.Set("name", ui.ctlName->text().toStdString());
  settings.Set("device", mainWindow ? mainWindow->GetCore()->GetDeviceId() : std::string());
  if (mainWindow) {
    // Protocol items are made only when there is a main window.
    profile->source = std::make_unique<ProtocolItem>(
        mainWindow->FindProtocol(ProfileText(settings, "/from/source")));
    profile->target =
        std::make_unique<ProtocolItem>(mainWindow->FindProtocol(ProfileText(settings, "/to/source")));
  }
  if (!StoreProfile()) {
    ui.btnOK->setEnabled(true);
    return;
  }
  try {
    // Any history kept under the new profile's guid is dropped, so none of it applies to this
    // profile.
    FileDB history(profile->guid.c_str());
    history.DropProfile();
  } catch (...) {
    // The profile is stored: a history that cannot be reset must not make
    // the user store it twice.
    WriteLog(GetProgramLogger(), LOG_WARNING, "[QUILLFERN ] The new profile's history could not be reset");
  }
  accept();
}

// A non-empty answer means stored. An empty answer offers Retry or Cancel, and Cancel is followed
// by a notice. An exception means the profile was refused.
bool AddSyncV2::StoreProfile() {
  if (!mainWindow) return false;
  for (;;) {
    std::string answer;
    try {
      answer = mainWindow->GetCore()->CreateItem(profile->guid, CompactText(profile->settings));
    } catch (...) {
      return false;  // refused: the account client has shown the server's answer
    }
    if (!answer.empty()) return true;
    QMessageBox box(QMessageBox::Warning, windowTitle(),
                    Tr("Error occurred while saving Quillfern setting"),
                    QMessageBox::Retry | QMessageBox::Cancel, this);
    box.setInformativeText(Tr("If the issue persists, please contact Quillfern support."));
    box.setDefaultButton(QMessageBox::Retry);
    if (box.exec() == QMessageBox::Retry) continue;
    QMessageBox told(QMessageBox::Information, windowTitle(), Tr("The sync was not saved."),
                     QMessageBox::Ok, this);
    told.exec();
    return false;
  }
}

void AddSyncV2::OnSettings() {
  // Modal; it gets the dialog's profile pointer rather than a copy of the profile.
  SyncConf conf(profile, static_cast<QWidget *>(this));
  conf.exec();
}
