// The add-sync dialog: construction, the two storage lists and what choosing
// a storage does, the click that opens a list, and the end of the dialog.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTreeWidget>
#include <QUuid>

#include <cstdlib>
#include <cstring>

#include "common/aerror.h"
#include "common/guarded_call.h"
#include "core/events/posted_events.h"
#include "core/plugins/protocol.h"
#include "core/sync/protocol_item.h"
#include "core/sync/sync_object.h"
#include "oauth2/oauth2_exports.h"
#include "setup/add_sync.h"
#include "setup/auth_template.h"
#include "ui/mainwindow/quillfern.h"
#include "ui/widgets/busy_indicator.h"

namespace {

// These are added to whatever flags the caller passes; the context-help button is the one flag the
// constructor takes away.
constexpr Qt::WindowFlags kAddedFlags = Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                        Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint;

// The plug-in record of a list entry; null when the data is no record.
Protocol *PluginAt(QComboBox *list, int index) {
  // Entries carry their Protocol pointer as user data, set when the constructor fills the lists;
  // any other data gives null.
  const QVariant data = list->itemData(index, Qt::UserRole);
  return data.canConvert<Protocol *>() ? data.value<Protocol *>() : nullptr;
}

}  // namespace

char *CopyToTokenBlock(const std::string &document) {
  // The text and its terminating NUL must fit the block: with a block of 8 bytes, a 7-byte
  // document fits and an 8-byte one is refused.
  if (document.size() + 1 > kTokenBlockSize) return nullptr;
  // calloc zeroes the block, so the byte after the copied text is already the NUL; a failed
  // allocation gives null, as an oversized document does.
  char *block = static_cast<char *>(calloc(kTokenBlockSize, 1));
  if (block) memcpy(block, document.data(), document.size());
  return block;
}

AddSyncV2::AddSyncV2(QWidget *parent, Qt::WindowFlags flags)
    : QDialog(parent, (flags & ~Qt::WindowContextHelpButtonHint) | kAddedFlags),
      mainWindow(qobject_cast<Quillfern *>(parent)),
      getOAuth1(&GetOAuth1),
      getOAuth2(&GetOAuth2) {
  // The static local makes the registration run only once, when the first dialog is built.
  static const int protocolType = qRegisterMetaType<Protocol *>("Protocol *");
  (void)protocolType;
  ui.setupUi(this);
  connect(ui.btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(ui.btnOK, &QPushButton::clicked, this, &AddSyncV2::OnOK);
  connect(ui.btnAdvanced, &QPushButton::clicked, this, &AddSyncV2::OnSettings);
  connect(ui.btnConnectSource, &QPushButton::clicked, this, &AddSyncV2::OnConnectSource);
  connect(ui.btnConnectTarget, &QPushButton::clicked, this, &AddSyncV2::OnConnectTarget);
  connect(ui.btnCreateFolderSource, &QPushButton::clicked, this, &AddSyncV2::OnCreateFolderSource);
  connect(ui.btnCreateFolderTarget, &QPushButton::clicked, this, &AddSyncV2::OnCreateFolderTarget);

  if (mainWindow) {
    // Both lists get the same plug-ins in the order GetProtocols gives; each entry's data is the
    // Protocol pointer that PluginAt reads back. Without a Quillfern parent both lists stay empty.
    for (const auto &entry : mainWindow->GetProtocols())
      ui.ctlSourceProtocol->addItem(entry.second->GetIcon(), entry.second->GetName(),
                                    QVariant::fromValue(entry.second));
    for (const auto &entry : mainWindow->GetProtocols())
      ui.ctlTargetProtocol->addItem(entry.second->GetIcon(), entry.second->GetName(),
                                    QVariant::fromValue(entry.second));
  }
  const std::pair<QComboBox *, const char *> lists[] = {
      {ui.ctlSourceProtocol, "Select sync from"}, {ui.ctlTargetProtocol, "Select sync to"}};
  for (const auto &list : lists) {
    // With no storage chosen at first, the placeholder shows; the line edit is read-only and
    // filtered, so a click on it opens the list (see eventFilter).
    list.first->setCurrentIndex(-1);
    list.first->lineEdit()->setReadOnly(true);
    list.first->lineEdit()->setPlaceholderText(QApplication::translate("QApplication", list.second));
    list.first->lineEdit()->installEventFilter(this);
  }
  // Each side keeps its own tree and label, so ProtocolChanged and ClearSide work on either side
  // alike.
  source.folderTree = ui.ctlSourceFolder;
  target.folderTree = ui.ctlTargetFolder;
  connect(ui.ctlSourceProtocol, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          &AddSyncV2::OnSourceProtocolChanged);
  connect(ui.ctlTargetProtocol, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          &AddSyncV2::OnTargetProtocolChanged);
  for (QTreeWidget *tree : {ui.ctlSourceFolder, ui.ctlTargetFolder}) {
    tree->setHeaderLabel(QString());
    tree->sortByColumn(0, Qt::AscendingOrder);
    connect(tree, &QTreeWidget::itemSelectionChanged, this, &AddSyncV2::OnFolderSelChanged);
  }
  connect(ui.ctlSourceFolder, &QTreeWidget::itemExpanded, this, &AddSyncV2::OnSourceFolderExpand);
  connect(ui.ctlTargetFolder, &QTreeWidget::itemExpanded, this, &AddSyncV2::OnTargetFolderExpand);
  source.accountLabel = ui.ctlConnectedSource;
  target.accountLabel = ui.ctlConnectedTarget;
  ui.ctlBusy->SetColor(Qt::black);
  ui.ctlBusy->SetStyle(1);
  ui.ctlBusy->hide();

  // Each dialog's profile gets a fresh UUID text as its id, an empty string and a null JSON
  // object, then default settings: no burst, one thread, automatic timing.
  profile = std::make_shared<_SYNCOBJ>(QUuid::createUuid().toString().toStdString(), std::string(),
                                       JsonObject(static_cast<const char *>(nullptr)));
  JsonObject strategy;
  strategy.Set("burst", false);
  strategy.Set("thread", 1);
  JsonObject time;
  time.Set("type", "auto");
  // Starting from a new object leaves settings with only the strategy and time sections.
  profile->settings = JsonObject();
  profile->settings.Set("strategy", strategy);
  profile->settings.Set("time", time);
}

AddSyncV2::~AddSyncV2() {
  // The connect thread works on a side record: it must end first.
  if (connector.joinable()) connector.join();
  profile.reset();
  // The credential forms hold protocol objects made with a side's option
  // store: they go before the sides do.
  for (_SYNCOBJINFO *side : {&target, &source}) side->authenticator.reset();
  // Only direct AuthTemplate children are deleted here, after the authenticators are gone; deeper
  // descendants are left to Qt's parent cleanup.
  qDeleteAll(findChildren<AuthTemplate *>(QString(), Qt::FindDirectChildrenOnly));
}

void AddSyncV2::SetAuthorizers(PFN_GetOAuth oauth1, PFN_GetOAuth oauth2) {
  getOAuth1 = oauth1;
  getOAuth2 = oauth2;
}

void AddSyncV2::OnSourceProtocolChanged(int index) {
  ProtocolChanged(&source, ui.ctlSourceProtocol, ui.btnConnectSource, index);
}

void AddSyncV2::OnTargetProtocolChanged(int index) {
  ProtocolChanged(&target, ui.ctlTargetProtocol, ui.btnConnectTarget, index);
}

void AddSyncV2::ProtocolChanged(_SYNCOBJINFO *side, QComboBox *list, QPushButton *connectButton,
                                int index) {
  // The button stays off while no storage is chosen; a chosen storage can still turn it off below.
  connectButton->setEnabled(index != -1);
  // A new storage forgets everything of the earlier one: its sign-in, its
  // object and its folders, so nothing of it can reach the profile.
  side->authenticator.reset();
  side->authJson = JsonObject(static_cast<const char *>(nullptr));
  side->instance.reset();
  ClearSide(side);
  OnFolderSelChanged();
  if (index == -1) {
    side->plugin = nullptr;
    return;
  }
  // Making the list non-editable drops its line edit, so from here on eventFilter no longer sees
  // clicks on it.
  list->setEditable(false);
  side->plugin = PluginAt(list, index);
  if (!side->plugin) {
    connectButton->setEnabled(false);
    ShowAuthFailed(this, nullptr);
    return;
  }
  // A storage that needs sign-in waits for the Connect click; only an AUTHTYPE_NONE storage
  // connects at once.
  if (side->plugin->GetAuthType() != AUTHTYPE_NONE) return;
  // Nothing needs signing in, so the button stays off; current marks the side that is being
  // connected.
  connectButton->setEnabled(false);
  current = side;
  side->instance = MakeInstance(side);
  // When the plug-in gives no object, SignInFailed handles the side and no connect event is
  // posted.
  if (!side->instance) {
    SignInFailed(side);
    return;
  }
  // The result names its side: the other side may be chosen before it is handled.
  ui.ctlBusy->show();
  PostKvEvent<AddSyncConnectedEvent>(this, side);
}

void AddSyncV2::ClearSide(_SYNCOBJINFO *side) {
  side->folderTree->clear();
  side->folderTree->setHeaderLabel(QString());
  side->accountLabel->setPixmap(QPixmap());
}

std::shared_ptr<IProtocol_V2> AddSyncV2::MakeInstance(_SYNCOBJINFO *side) {
  if (!side->plugin) return nullptr;
  IProtocol_V2 *object = nullptr;
  try {
    // A plug-in that returns false or throws gives null, whatever it put in object; only a true
    // result with a non-null object is wrapped.
    if (!side->plugin->GetProtocol("", &side->manager, &object)) object = nullptr;
  } catch (...) {
    object = nullptr;
  }
  return object ? WrapProtocolObject(object) : nullptr;
}

void AddSyncV2::UpdateConnectButtons(bool enable) {
  // A Connect button is enabled only when enable is set and its list's chosen plug-in needs
  // sign-in; with no choice or no record it stays off.
  const auto signsIn = [](QComboBox *list) {
    Protocol *plugin = list->currentIndex() >= 0 ? PluginAt(list, list->currentIndex()) : nullptr;
    return plugin && plugin->GetAuthType() != AUTHTYPE_NONE;
  };
  ui.btnConnectSource->setEnabled(enable && signsIn(ui.ctlSourceProtocol));
  ui.btnConnectTarget->setEnabled(enable && signsIn(ui.ctlTargetProtocol));
  ui.ctlSourceProtocol->setEnabled(enable);
  ui.ctlTargetProtocol->setEnabled(enable);
}

bool AddSyncV2::eventFilter(QObject *watched, QEvent *event) {
  // Only presses on the two lists' line edits are taken: the press opens that list's popup and is
  // consumed, and every other event passes on with false.
  if (event->type() == QEvent::MouseButtonPress) {
    for (QComboBox *list : {ui.ctlSourceProtocol, ui.ctlTargetProtocol}) {
      // lineEdit() is null once a list is no longer editable, so a list without its edit never
      // matches.
      if (list->lineEdit() && watched == list->lineEdit()) {
        event->accept();
        list->showPopup();
        return true;
      }
    }
  }
  return false;
}
