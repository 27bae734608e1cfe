#pragma once
// AuthTemplate: the credential form of storages whose plug-in describes its
// sign-in as field lists (ftp, sftp, webdav). It shows the credential and
// option fields, keeps the URL, port and SSL fields in step, and on OK tests
// the login synchronously through the plug-in's Connect; only a login that
// succeeds closes it. It offers the faces of a sign-in object (IAuth) and of
// the host's token service (IProtocolAuth), so the add-sync dialog treats
// every kind of storage alike. GUI thread only.
#include <QDialog>
#include <QString>

#include <memory>

#include "common/json_object.h"
#include "contract/auth.h"

class ProtocolManagerExt;
class QVBoxLayout;

class AuthTemplate : public QDialog, public IAuth, public IProtocolAuth {
  Q_OBJECT

 public:
  // `ids` is the plug-in's protocol id text (it decides the URL schemes),
  // `title` the storage's display name.
  AuthTemplate(std::shared_ptr<IProtocol_V2> protocol, const char *ids, const char *title,
               QWidget *parent, Qt::WindowFlags flags = Qt::WindowFlags());
  ~AuthTemplate() override;
  // The manager the protocol object was made with (may be null): it tells
  // why a Connect failed.
  void SetManager(ProtocolManagerExt *manager) { manager_ = manager; }

  // IAuth. Release does nothing: the form is a Qt child of its parent.
  void Release() override {}
  bool GetValue(const char *, char *, int *) override { return true; }
  bool Refresh() override { return true; }
  // The field document: after Load {"auths", "opts"} as loaded; after an
  // accepted run the collected groups.
  std::string Save() override;
  // Builds the form from {"auths": groups, "opts": groups}: true; false for a
  // text that is not a JSON object.
  bool Load(const char *json) override;
  // Runs the form modally: accepted calls OnAuthResult(0) and answers true;
  // Cancel answers false without a callback.
  bool Authorize(IAuthCallback_V1 *callback) override;

  // What stands in the form now, whatever its state (an empty required
  // field asks nothing): {"auths", "opts"} with the entries as "value", as
  // compact JSON text; empty before Load.
  std::string Entries();
  // Puts the entries of an earlier form of the same plug-in (Entries) back
  // into this one, after Load; empty text changes nothing.
  void RestoreEntries(const std::string &entries);

  // IProtocolAuth: the form has no token to hand out.
  char *ValidateCredentials(IProtocol_V2 *, const char *) override { return nullptr; }
  void FreeMem(char *p) override;

 public slots:
  virtual void OnOK();
  virtual void OnUrlEdited(const QString &text);
  virtual void OnPortEdited(const QString &text);
  virtual void OnSSLChanged(int state);
  virtual void OnAnonymousChanged(int state);
  virtual void OnKeyFileBrowse();
  virtual void InitProxyType();
  virtual void OnProxyTypeChanged(int index);

 private:
  template <typename W>
  W *Field(const char *name) const {
    return findChild<W *>(QString::fromLatin1(name));
  }

  std::shared_ptr<IProtocol_V2> protocol_;
  ProtocolManagerExt *manager_ = nullptr;
  JsonObject document_{static_cast<const char *>(nullptr)};
  JsonObject fieldLists_{static_cast<const char *>(nullptr)};  // as loaded
  QString ids_;
  QVBoxLayout *fields_ = nullptr;
};
