/*
 * Implements a sign-in dialog whose fields are built at run time from a plug-in's JSON field
 * lists. Load parses {"auths", "opts"}, builds their groups into the dialog's layout and wires
 * handlers to fields with well-known keys (url, port, ssl, anonymous, key_file_browse, proxy_type)
 * where the lists contain them. OnOK collects the entries, hands the options and credentials to
 * the protocol's Connect and accepts only on SUCCESS, storing the collected groups that Save then
 * returns. Entries and RestoreEntries copy what stands in the form between two forms of the same
 * plug-in; Load must come first for any of this to have fields to work on.
 */
#include "setup/auth_template.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLineEdit>
#include <QMessageBox>
#include <QNetworkProxy>
#include <QPushButton>
#include <QSpacerItem>
#include <QUrl>
#include <QVBoxLayout>

#include <cstdlib>

#include "common/aerror.h"
#include "core/engine/proxy_fill.h"
#include "core/plugins/protocol_manager_ext.h"
#include "setup/field_forms.h"
#include "setup/profile_text.h"

namespace {

// Translation context "AuthTemplate", the same text as the dialog's object name.
QString Tr(const char *text) { return QApplication::translate("AuthTemplate", text); }

// The groups at `name` of the document as compact JSON text; empty when absent.
QString GroupsText(const JsonObject &document, const char *name) {
  if (!document.IsValid() || !document.Node().isObject() || !document.Has(name)) return QString();
  return QString::fromStdString(CompactText(document.Get(name)));
}

}  // namespace

// The context-help button is removed from the caller's flags, and the dialog, title, system-menu
// and close hints are always added. A null `ids` or `title` becomes empty text; an empty `ids_`
// never equals "dav", so OnSSLChanged then uses the ftp schemes.
AuthTemplate::AuthTemplate(std::shared_ptr<IProtocol_V2> protocol, const char *ids,
                           const char *title, QWidget *parent, Qt::WindowFlags flags)
    : QDialog(parent, (flags & ~Qt::WindowContextHelpButtonHint) | Qt::Dialog |
                          Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      protocol_(std::move(protocol)),
      ids_(QString::fromUtf8(ids ? ids : "")) {
  setObjectName(QStringLiteral("AuthTemplate"));
  resize(472, 349);
  setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
  setWindowTitle(QString::fromUtf8(title ? title : ""));
  auto *outer = new QVBoxLayout(this);
  outer->setObjectName(QStringLiteral("verticalLayout_2"));
  outer->setSpacing(6);
  outer->setContentsMargins(11, 11, 11, 11);
  // fields_ starts with an expanding spacer followed by the button row; BuildFieldGroups inserts
  // sections from position 0, so they land above the spacer and the buttons stay at the bottom.
  fields_ = new QVBoxLayout();
  fields_->setObjectName(QStringLiteral("verticalLayout"));
  fields_->setSpacing(0);
  fields_->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
  auto *buttons = new QHBoxLayout();
  buttons->setObjectName(QStringLiteral("horizontalLayout"));
  buttons->setSpacing(6);
  buttons->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
  auto *ok = new QPushButton(Tr("OK"), this);
  ok->setObjectName(QStringLiteral("btnOK"));
  ok->setDefault(true);
  auto *cancel = new QPushButton(Tr("Cancel"), this);
  cancel->setObjectName(QStringLiteral("btnCancel"));
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  fields_->addLayout(buttons);
  outer->addLayout(fields_);
  // OK goes to OnOK, which decides on its own whether to accept; Cancel rejects directly.
  connect(ok, &QPushButton::clicked, this, &AuthTemplate::OnOK);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

AuthTemplate::~AuthTemplate() = default;

std::string AuthTemplate::Save() {
  // Before a successful Load, document_ is not valid and the empty object is returned.
  if (!document_.IsValid()) return "{}";
  return CompactText(document_);
}

bool AuthTemplate::Load(const char *json) {
  try {
    JsonObject document(json ? json : "");
    if (!document.Node().isObject()) return false;
    // Both start as the loaded lists; fieldLists_ keeps them, while document_ is replaced by the
    // collected values once OK succeeds.
    document_ = document;
    fieldLists_ = document;
    int position = 0;
    // The position returned after the credential groups is where the option groups begin, so
    // "opts" sections follow the "auths" sections in order.
    if (document_.Has("auths"))
      position = BuildFieldGroups(this, fields_, GroupsText(document_, "auths"), position);
    if (document_.Has("opts"))
      BuildFieldGroups(this, fields_, GroupsText(document_, "opts"), position);
  } catch (...) {
    return false;
  }
  // Fields are found by object name, which BuildEditor sets to the field key; each handler is
  // wired only when the plug-in's lists contain that key.
  if (auto *url = Field<QLineEdit>("url"))
    connect(url, &QLineEdit::textEdited, this, &AuthTemplate::OnUrlEdited);
  if (auto *port = Field<QLineEdit>("port")) {
    connect(port, &QLineEdit::textEdited, this, &AuthTemplate::OnPortEdited);
    // The port accepts only integers from 0 to 65535; the validator is parented to the edit, which
    // deletes it.
    port->setValidator(new QIntValidator(0, 65535, port));
  }
  if (auto *ssl = Field<QCheckBox>("ssl"))
    connect(ssl, &QCheckBox::stateChanged, this, &AuthTemplate::OnSSLChanged);
  if (auto *browse = Field<QPushButton>("key_file_browse"))
    connect(browse, &QPushButton::clicked, this, &AuthTemplate::OnKeyFileBrowse);
  if (auto *anonymous = Field<QCheckBox>("anonymous")) {
    connect(anonymous, &QCheckBox::stateChanged, this, &AuthTemplate::OnAnonymousChanged);
    // stateChanged fires only on later changes, so user and password are set to match the check
    // box's loaded default here.
    const bool named = !anonymous->isChecked();
    if (auto *user = Field<QLineEdit>("user")) user->setEnabled(named);
    if (auto *password = Field<QLineEdit>("password")) password->setEnabled(named);
  }
  if (auto *proxyPort = Field<QLineEdit>("proxy_port"))
    proxyPort->setValidator(new QIntValidator(0, 65535, proxyPort));
  // Runs last so the proxy fields built above exist when it clears them.
  InitProxyType();
  return true;
}

bool AuthTemplate::Authorize(IAuthCallback_V1 *callback) {
  if (callback) {
    const int id = callback->GetParentWindow();
    if (id != 0) {
      // When the callback names a window, the dialog is moved under it; windowFlags() is passed
      // because setParent without flags would drop the window flags and turn the dialog into a
      // plain child widget.
      QWidget *owner = QWidget::find(static_cast<WId>(id));
      if (owner && owner != parentWidget()) setParent(owner, windowFlags());
    }
  }
  // OnOK accepts only after a successful Connect, so Accepted here means the login worked.
  if (exec() != QDialog::Accepted) return false;
  if (callback) callback->OnAuthResult(SUCCESS);
  return true;
}

std::string AuthTemplate::Entries() {
  // fieldLists_ rather than document_: after OK document_ holds entries in "value", while
  // collection needs the loaded types there to know which editor to read.
  if (!fieldLists_.IsValid()) return std::string();
  try {
    JsonObject entries;
    for (const char *name : {"auths", "opts"}) {
      const QString groups = GroupsText(fieldLists_, name);
      if (groups.isEmpty()) continue;
      // With askForMissing false, no message box appears and whatever stands in each editor is
      // taken; each group's text is parsed back so "auths" and "opts" nest as JSON, not as
      // strings.
      entries.Set(name, JsonObject(CollectFieldValues(this, groups, false).toUtf8().constData()));
    }
    return CompactText(entries);
  } catch (...) {
    return std::string();
  }
}

void AuthTemplate::RestoreEntries(const std::string &entries) {
  if (entries.empty()) return;
  try {
    // A text that is not a JSON object changes nothing, and any parse error is swallowed, leaving
    // the form as it was.
    const JsonObject document(entries.c_str());
    for (const char *name : {"auths", "opts"})
      if (document.Node().isObject() && document.Has(name))
        FillFieldValues(this, GroupsText(document, name));
  } catch (...) {
  }
}

// Memory handed out through this interface is released with free, so it has to come from malloc;
// ValidateCredentials here never hands any out.
void AuthTemplate::FreeMem(char *p) { free(p); }

void AuthTemplate::OnUrlEdited(const QString &text) {
  const QUrl url(text, QUrl::TolerantMode);
  const QString scheme = url.scheme().toLower();
  if (auto *ssl = Field<QCheckBox>("ssl"))
    ssl->setChecked(scheme == QLatin1String("https") || scheme == QLatin1String("ftps"));
  if (auto *port = Field<QLineEdit>("port"))
    port->setText(url.port() == -1 ? QString() : QString::number(url.port()));
}

void AuthTemplate::OnPortEdited(const QString &text) {
  auto *urlField = Field<QLineEdit>("url");
  if (!urlField) return;
  QUrl url(urlField->text(), QUrl::TolerantMode);
  const int port = text.toInt();
  url.setPort(port == 0 || port == -1 ? -1 : port);
  urlField->setText(url.toString());
}

void AuthTemplate::OnSSLChanged(int state) {
  auto *urlField = Field<QLineEdit>("url");
  if (!urlField) return;
  QUrl url(urlField->text(), QUrl::TolerantMode);
  const bool secure = state != Qt::Unchecked;
  // Only the "dav" id gets http or https; every other id gets ftp or ftps.
  if (ids_ == QLatin1String("dav"))
    url.setScheme(secure ? QStringLiteral("https") : QStringLiteral("http"));
  else
    url.setScheme(secure ? QStringLiteral("ftps") : QStringLiteral("ftp"));
  urlField->setText(url.toString());
}

void AuthTemplate::OnAnonymousChanged(int state) {
  // A partially checked state counts as not anonymous. Both fields are cleared on every change, so
  // going back to a named login starts from empty fields.
  const bool anonymous = state == Qt::Checked;
  for (const char *name : {"user", "password"}) {
    if (auto *edit = Field<QLineEdit>(name)) {
      edit->clear();
      edit->setEnabled(!anonymous);
    }
  }
}

void AuthTemplate::OnKeyFileBrowse() {
  const QString path = QFileDialog::getOpenFileName(this, Tr("Select SSH Key File"));
  // A cancelled file dialog returns empty text and leaves key_file unchanged.
  if (path.isEmpty()) return;
  if (auto *keyFile = Field<QLineEdit>("key_file")) keyFile->setText(path);
}

void AuthTemplate::InitProxyType() {
  auto *type = Field<QComboBox>("proxy_type");
  if (!type) return;
  connect(type, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          &AuthTemplate::OnProxyTypeChanged);
  // Inserting at index 0 shifts the plug-in's own proxy choices down by one, so OnOK treats index
  // 0 as "global" and every other index as "protocol".
  type->insertItem(0, Tr("Use Application Setting"));
  // A new form always starts on the application's proxy.
  type->setCurrentIndex(0);
  // Called directly because setCurrentIndex emits nothing when the index is already 0.
  OnProxyTypeChanged(0);
}

void AuthTemplate::OnProxyTypeChanged(int index) {
  // Only the application's proxy is used: the storage's own proxy fields stay
  // cleared and closed, whatever entry is chosen.
  (void)index;
  for (const char *name : {"proxy_host", "proxy_port", "proxy_user", "proxy_password"}) {
    if (auto *edit = Field<QLineEdit>(name)) {
      edit->clear();
      edit->setEnabled(false);
    }
  }
}

void AuthTemplate::OnOK() {
  QString credentials, options;
  try {
    if (document_.IsValid() && document_.Has("auths"))
      credentials = CollectFieldValues(this, GroupsText(document_, "auths"));
    // An empty collection means the user was asked for a missing entry: no
    // login attempt with nothing.
    if (credentials.isEmpty()) return;
    if (document_.Has("opts")) {
      options = CollectFieldValues(this, GroupsText(document_, "opts"));
      if (options.isEmpty()) return;
    }
    // The proxy choice is written as "proxy_setting" beside the first field of the first option
    // group; KeyAndField skips that text member when the list is read again. Each level is checked
    // first, so a list of any other shape is passed on unchanged.
    if (auto *type = Field<QComboBox>("proxy_type")) {
      JsonObject groups(options.toUtf8().constData());
      Json::Value &root = groups.Node();
      if (root.isArray() && !root.empty() && root[0].isObject() && root[0]["data"].isArray() &&
          !root[0]["data"].empty() && root[0]["data"][0].isObject()) {
        root[0]["data"][0]["proxy_setting"] = type->currentIndex() == 0 ? "global" : "protocol";
        options = QString::fromStdString(CompactText(groups));
      }
    }
  } catch (...) {
    // Parse errors in the lists land here and Connect is never called.
    QMessageBox::critical(this, Tr("Login failed"), Tr("Please check login credentials again"));
    return;
  }
  int result = FAILED;
  try {
    if (!options.isEmpty()) {
      // The options and the application-wide proxy go through FillProxyFields, and the result is
      // set as "option_fields" before Connect, so the plug-in has them when it connects.
      const std::string connection =
          FillProxyFields(options.toStdString(), QNetworkProxy::applicationProxy());
      protocol_->SetOpt("option_fields", connection.c_str());
    }
    // Connect runs synchronously on the GUI thread with the dialog as its first argument; an
    // exception from it counts as FAILED.
    result = protocol_->Connect(this, credentials.toUtf8().constData());
  } catch (...) {
    result = FAILED;
  }
  if (result != SUCCESS) {
    // Without a manager, or with no message recorded, the cause is empty and the message falls
    // back to the error code's name.
    const QString cause = QString::fromStdString(manager_ ? manager_->TakeLastError() : std::string());
    // The credentials advice only where the storage refused the sign-in; a
    // host that cannot be reached or a certificate that is refused says so.
    const bool refused = result == ACCESS_DENIED || result == AUTH_FAILED;
    QMessageBox box(QMessageBox::Critical, refused ? Tr("Login failed") : Tr("Connection failed"),
                    refused ? Tr("Please check login credentials again")
                            : Tr("Cannot connect : %1")
                                  .arg(cause.isEmpty() ? QString::fromLatin1(ErrorCodeName(result))
                                                       : cause),
                    QMessageBox::Ok, this);
    if (refused && !cause.isEmpty()) box.setInformativeText(cause);
    box.exec();
    return;
  }
  // Reached only on success: document_ now holds the collected groups, which Save returns, while
  // fieldLists_ keeps the loaded lists for Entries.
  JsonObject saved;
  saved.Set("auths", JsonObject(credentials.toUtf8().constData()));
  if (!options.isEmpty()) saved.Set("opts", JsonObject(options.toUtf8().constData()));
  document_ = saved;
  accept();
}
