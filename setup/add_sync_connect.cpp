// The add-sync dialog: signing in to a side and connecting its protocol
// object (on the dialog's connect thread), the posted results, and the token
// service plug-ins call during Connect or later.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QNetworkProxy>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "account/system_info.h"
#include "common/aerror.h"
#include "common/guarded_call.h"
#include "core/engine/auth_request.h"
#include "core/engine/proxy_fill.h"
#include "core/events/posted_events.h"
#include "core/plugins/protocol.h"
#include "setup/add_sync.h"
#include "setup/auth_template.h"
#include "setup/profile_text.h"
#include "ui/mainwindow/quillfern.h"
#include "ui/widgets/busy_indicator.h"

namespace {

// Translations use the "QApplication" context, the same one the folder file's Tr uses.
QString Tr(const char *text) { return QApplication::translate("QApplication", text); }

// Capacity offered to the plug-in for a field list; the buffer gets one extra byte, so the text
// always ends in a NUL.
constexpr unsigned kFieldListSize = 65536;

// A field list of the plug-in (GetAuthFields or GetOptFields): 0 and the
// text, or the plug-in's error. The buffer is zeroed, so a text without its
// NUL still ends inside it.
int ReadFieldList(int (Protocol::*read)(char *, unsigned *) const, const Protocol *plugin,
                  std::string *text) {
  std::vector<char> buffer(kFieldListSize + 1, '\0');
  unsigned length = kFieldListSize;
  // `length` goes in as the capacity and comes back as whatever the plug-in reports.
  const int result = GuardedCall([&] { return (plugin->*read)(buffer.data(), &length); });
  if (result != SUCCESS) return result;
  *text = std::string(buffer.data(), strnlen(buffer.data(), std::min(length, kFieldListSize)));
  return SUCCESS;
}

// The option group a side gets when its sign-in document has none.
JsonObject GlobalProxyGroup() {
  // One option group whose data asks for the global proxy setting. ConnectThread adds it to a
  // saved sign-in document that has no "/opts".
  return JsonObject(R"([{"data":[{"proxy_setting":"global"}]}])");
}

}  // namespace

QString AccountText(const std::shared_ptr<IProtocol_V2> &instance) {
  if (!instance) return QString();
  // The buffer has 513 zeroed bytes and 512 are offered, so the name stays terminated even when
  // the plug-in fills all it was given; strnlen still caps the text at 512.
  char buffer[513] = {};
  int length = 512;
  if (GuardedCall([&] { return instance->GetDisplayName(buffer, &length); }) != SUCCESS)
    return QString();
  return QString::fromUtf8(buffer, static_cast<int>(strnlen(buffer, 512)));
}

void AddSyncV2::OnConnectSource() { ConnectSide(&source, ui.ctlSourceProtocol); }

void AddSyncV2::OnConnectTarget() { ConnectSide(&target, ui.ctlTargetProtocol); }

// A side that already has an authoriser asks first, and No or closing the box leaves it untouched.
// Otherwise the side is reset: its plug-in is taken from the list's current item, it gets a fresh
// object, and its tree is emptied. Only then does Authorize run, with `current` pointing at this
// side.
void AddSyncV2::ConnectSide(_SYNCOBJINFO *side, QComboBox *list) {
  if (side->authenticator) {
    QMessageBox ask(QMessageBox::Question, Tr("Already authorized"),
                    Tr("You've authorized %1 with %2. Authorize with another account?")
                        .arg(side->plugin ? side->plugin->GetName() : QString(),
                             AccountText(side->instance)),
                    QMessageBox::Yes | QMessageBox::No, this);
    ask.setTextFormat(Qt::PlainText);
    ask.setDefaultButton(QMessageBox::No);
    if (ask.exec() != QMessageBox::Yes) return;
  }
  // The Connect buttons and lists stay disabled until EndSignIn or OnSideConnected enables them,
  // so the other side cannot start a sign-in that would move `current`.
  UpdateConnectButtons(false);
  current = side;
  side->accountLabel->setPixmap(QPixmap());
  // An empty list (index -1) leaves no plug-in, and Authorize reports that as a failed sign-in.
  side->plugin = list->currentIndex() >= 0
                     ? list->itemData(list->currentIndex(), Qt::UserRole).value<Protocol *>()
                     : nullptr;
  // Each attempt gets a new object, so signing in with another account does not reuse the previous
  // connection.
  side->instance = MakeInstance(side);
  side->folderTree->clear();
  side->folderTree->setHeaderLabel(QString());
  Authorize();
}

// The credential form is a Qt child of the dialog. The deleter only schedules deleteLater, and the
// QPointer keeps it from touching a form that was already destroyed along with the dialog.
std::shared_ptr<IAuth> AddSyncV2::MakeAuthorizer(int type, _SYNCOBJINFO *side) {
  if (type == AUTHTYPE_FORM) {
    // The byte arrays outlive the constructor call, which receives only their raw pointers.
    const QByteArray ids = side->plugin->GetSupportProtocols().toUtf8();
    const QByteArray name = side->plugin->GetName().toUtf8();
    QPointer<AuthTemplate> form =
        new AuthTemplate(side->instance, ids.constData(), name.constData(), this);
    form->SetManager(&side->manager);
    return std::shared_ptr<IAuth>(form.data(), [form](IAuth *) {
      if (form) form->deleteLater();
    });
  }
  // The OAuth kinds use the factories set by SetAuthorizers. Any other kind, a null factory, a
  // false return or a null object yields null. The object is released through Release rather than
  // delete.
  PFN_GetOAuth make = type == AUTHTYPE_OAUTH1 ? getOAuth1 : type == AUTHTYPE_OAUTH2 ? getOAuth2 : nullptr;
  IOAuth2_V2 *made = nullptr;
  if (!make || !make("", &made) || !made) return nullptr;
  return std::shared_ptr<IAuth>(made, [](IAuth *auth) { auth->Release(); });
}

// Except when no side is current, each return does one of three things: it posts one
// KvAuthResultEvent, it ends the sign-in through EndSignIn, or it returns SUCCESS after the
// authoriser's Authorize accepted without posting anything itself.
int AddSyncV2::Authorize() {
  _SYNCOBJINFO *side = current;
  // ConnectSide has just emptied the side's tree, so OK and the create buttons are brought back in
  // line with the selections.
  OnFolderSelChanged();
  if (!side) return FAILED;
  // A side without an object, with an unknown sign-in kind or with a field
  // list that cannot be read is reported like a refused sign-in.
  const auto fail = [&](int code) {
    side->authenticator.reset();
    PostKvEvent<KvAuthResultEvent>(this, FAILED);
    return code;
  };
  if (!side->plugin || !side->instance) return fail(FAILED);
  const int type = side->plugin->GetAuthType();
  // A storage without sign-in posts success directly. OnSignInResult then finds no authoriser and
  // posts the connected event without starting the connect thread.
  if (type == AUTHTYPE_NONE) {
    side->authenticator.reset();
    PostKvEvent<KvAuthResultEvent>(this, SUCCESS);
    return SUCCESS;
  }
  // The unknown kind's own number is returned, but the posted event carries FAILED.
  if (type != AUTHTYPE_OAUTH1 && type != AUTHTYPE_OAUTH2 && type != AUTHTYPE_FORM) return fail(type);
  side->authenticator = MakeAuthorizer(type, side);
  if (!side->authenticator) return fail(FAILED);
  try {
    std::string fields;
    const int read = ReadFieldList(&Protocol::GetAuthFields, side->plugin, &fields);
    if (read != SUCCESS) return fail(read);
    std::string request;
    // The form gets the plug-in's fields under "auths" and, when they can be read, its optional
    // fields under "opts". OAuth instead gets BuildAuthorizationRequest's document with this
    // device's details added under "args".
    if (type == AUTHTYPE_FORM) {
      JsonObject document;
      document.Set("auths", JsonObject(fields.c_str()));
      std::string options;
      if (ReadFieldList(&Protocol::GetOptFields, side->plugin, &options) == SUCCESS)
        document.Set("opts", JsonObject(options.c_str()));
      request = CompactText(document);
    } else {
      JsonObject document(BuildAuthorizationRequest(
                              fields, side->plugin->GetSupportProtocols().toStdString(),
                              QCoreApplication::applicationName().toStdString(),
                              Tr("Wait for authenticate...").toStdString())
                              .c_str());
      JsonObject args = document["args"];
      // Without a main window the device id is left empty.
      args.Set("guid", mainWindow ? mainWindow->GetCore()->GetDeviceId() : std::string());
      args.Set("version", QCoreApplication::applicationVersion().toStdString());
      args.Set("name", GetHostName());
      args.Set("os", GetOsType());
      args.Set("osver", GetOsVersion());
      request = CompactText(document);
    }
    std::shared_ptr<IAuth> auth = side->authenticator;
    if (!auth->Load(request.c_str())) return fail(FAILED);
    // The credential form opens with what was typed at this dialog's last
    // attempt for the same storage kind (kept in memory only).
    auto *form = type == AUTHTYPE_FORM ? dynamic_cast<AuthTemplate *>(auth.get()) : nullptr;
    const QString kind = side->plugin->GetSupportProtocols();
    if (form) form->RestoreEntries(formEntries[kind]);
    // For the credential form this call blocks on the GUI thread, and a false return is taken as
    // Cancel or Escape.
    const bool authorized = auth->Authorize(this);
    // The entries are saved even after a cancel, so the next attempt shows the same text.
    if (form) formEntries[kind] = form->Entries();
    if (authorized) return SUCCESS;
    if (form) {
      // Cancel or Escape: the user changed their mind, which is no failure.
      EndSignIn(side);
      return SUCCESS;
    }
    return fail(FAILED);
  } catch (...) {
    return fail(FAILED);
  }
}

// This may run on the authorisation library's thread, so the result is only posted; event()
// handles it on the GUI thread.
void AddSyncV2::OnAuthResult(int error) {
  PostKvEvent<KvAuthResultEvent>(this, static_cast<AERROR>(error));
}

int AddSyncV2::GetParentWindow() { return static_cast<int>(winId()); }

// All three posted kinds are accepted here and never reach QDialog::event.
bool AddSyncV2::event(QEvent *event) {
  if (KvAuthResultEvent::Is(event)) {
    event->accept();
    OnSignInResult(static_cast<KvAuthResultEvent *>(event)->payload);
    return true;
  }
  if (AddSyncConnectedEvent::Is(event)) {
    event->accept();
    OnSideConnected(static_cast<AddSyncConnectedEvent *>(event)->payload);
    return true;
  }
  if (AddSyncListingDoneEvent::Is(event)) {
    event->accept();
    ui.ctlBusy->hide();
    return true;
  }
  return QDialog::event(event);
}

void AddSyncV2::SignInFailed(_SYNCOBJINFO *side) {
  ShowAuthFailed(this, side ? side->plugin : nullptr);
  EndSignIn(side);
}

void AddSyncV2::EndSignIn(_SYNCOBJINFO *side) {
  if (side) side->authenticator.reset();
  UpdateConnectButtons(true);
  ui.ctlBusy->hide();
}

// The busy indicator stays visible while the connection is made. A failure shows the box and ends
// the sign-in through SignInFailed.
void AddSyncV2::OnSignInResult(int error) {
  ui.ctlBusy->show();
  _SYNCOBJINFO *side = current;
  if (!side || error != SUCCESS) {
    SignInFailed(side);
    return;
  }
  if (side->authenticator) {
    // Assigning to a thread that is still joinable would call std::terminate, so the join has to
    // come first.
    if (connector.joinable()) connector.join();  // the previous one has posted and ended
    connector = std::thread(&AddSyncV2::ConnectThread, this, side);
    return;
  }
  PostKvEvent<AddSyncConnectedEvent>(this, side);
}

// Runs off the GUI thread and reports only through posted events: a connected event on success, a
// FAILED sign-in result otherwise, which OnSignInResult turns into the failure box.
void AddSyncV2::ConnectThread(_SYNCOBJINFO *side) {
  bool connected = false;
  try {
    const std::shared_ptr<IAuth> auth = side->authenticator;
    const std::shared_ptr<IProtocol_V2> object = side->instance;
    if (!auth || !object) throw FAILED;
    std::string saved = auth->Save();
    JsonObject document(saved.c_str());
    if (!document.Node().isObject()) throw FAILED;
    // For example, a saved {"auths":{…}} gains "opts":[{"data":[{"proxy_setting":"global"}]}].
    if (!document.Has("/opts")) {
      document.Set("opts", GlobalProxyGroup());
      saved = CompactText(document);
    }
    // authJson is kept without the proxy fields filled in; BuildSide later reads its "/auths" and
    // "/opts" from here.
    side->authJson = document;
    // A document without "/auths" is passed to Connect whole.
    const std::string auths = document.Has("/auths") ? CompactText(document.Get("/auths")) : saved;
    // Only the text handed to the plug-in carries the application proxy.
    const std::string options =
        FillProxyFields(CompactText(document.Get("/opts")), QNetworkProxy::applicationProxy());
    const int result = GuardedCall([&] {
      // option_fields is set only when the filled text is not empty. The agent is always set, and
      // both are set before Connect.
      if (!options.empty()) object->SetOpt("option_fields", options.c_str());
      object->SetOpt("agent", "Quillfern");
      return object->Connect(this, auths.c_str());
    });
    connected = result == SUCCESS;
  } catch (...) {
    connected = false;
  }
  if (connected)
    PostKvEvent<AddSyncConnectedEvent>(this, side);
  else
    PostKvEvent<KvAuthResultEvent>(this, FAILED);
}

void AddSyncV2::OnSideConnected(_SYNCOBJINFO *side) {
  // A pointer that is neither side is ignored.
  if (side != &source && side != &target) return;
  // The buffer has 257 zeroed bytes and 256 are offered, the same scheme as the account name.
  char root[257] = {};
  unsigned length = 256;
  const int result =
      side->instance ? GuardedCall([&] { return side->instance->GetRootId(root, &length); }) : FAILED;
  if (result != SUCCESS) {
    SignInFailed(side);
    return;
  }
  const std::string rootId(root, strnlen(root, 256));
  const _FS_FILE_V2 record = DescribeFolder(side->instance, rootId);
  auto *item = new QTreeWidgetItem();
  // With no filename from the plug-in, the root is shown as "/".
  item->setText(0, record.filename.empty() ? QStringLiteral("/")
                                           : QString::fromStdString(record.filename));
  item->setData(0, kFolderIdRole, QString::fromStdString(record.id));
  item->setIcon(0, QIcon(side->plugin->GetIcon()));
  // The indicator lets the root be expanded before any children are known.
  item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
  side->folderTree->addTopLevelItem(item);
  // This is done after addTopLevelItem, because an item that is not yet in a tree cannot be
  // expanded.
  item->setExpanded(true);
  side->folderTree->setHeaderLabel(AccountText(side->instance));
  side->accountLabel->setPixmap(side->plugin->GetIcon().scaled(
      kAccountIconSize, kAccountIconSize, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  UpdateConnectButtons(true);
  ui.ctlBusy->hide();
}

void AddSyncV2::ShowAuthFailed(QWidget *parent, Protocol *plugin) {
  // Plain text, so a plug-in name is never read as markup; a null plug-in gives an empty name.
  QMessageBox box(QMessageBox::Warning, Tr("Authentication failed"),
                  Tr("Authentication with %1 has failed").arg(plugin ? plugin->GetName() : QString()),
                  QMessageBox::Ok, parent);
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(QMessageBox::Ok);
  box.exec();
}

// Only OAuth sides get a refreshed token; the form and no-sign-in kinds, or a requester matching
// no side, get null. Each call makes its own authoriser, which is released on return.
char *AddSyncV2::ValidateCredentials(IProtocol_V2 *requester, const char *request) {
  try {
    const char *name = nullptr;
    if (!requester || requester->GetProtocolName(&name) != SUCCESS || !name) return nullptr;
    const QString ids = QString::fromUtf8(name);
    // The side whose object asks; else the first side of the asking plug-in.
    _SYNCOBJINFO *side = nullptr;
    // Matching by object comes first, so two sides of the same storage kind are told apart.
    for (_SYNCOBJINFO *candidate : {&source, &target})
      if (!side && candidate->plugin && candidate->instance.get() == requester) side = candidate;
    for (_SYNCOBJINFO *candidate : {&source, &target})
      if (!side && candidate->plugin && candidate->plugin->GetSupportProtocols() == ids)
        side = candidate;
    if (!side) return nullptr;
    const int type = side->plugin->GetAuthType();
    if (type != AUTHTYPE_OAUTH1 && type != AUTHTYPE_OAUTH2) return nullptr;
    std::shared_ptr<IAuth> auth = MakeAuthorizer(type, side);
    if (!auth) return nullptr;
    std::string fields;
    ReadFieldList(&Protocol::GetAuthFields, side->plugin, &fields);
    const std::string document = BuildTokenRequest(fields, request ? request : "", name,
                                                   QCoreApplication::applicationName().toStdString());
    auth->Load(document.c_str());
    // A failed refresh gives null. Otherwise the saved document is copied into a block the caller
    // returns through FreeMem.
    if (!auth->Refresh()) return nullptr;
    // A document too large for the block gives no token rather than a cut one.
    return CopyToTokenBlock(auth->Save());
  } catch (...) {
    return nullptr;
  }
}

// Releases the C-heap block made by CopyToTokenBlock.
void AddSyncV2::FreeMem(char *p) { free(p); }
