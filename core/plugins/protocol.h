#pragma once
// Protocol: the host's record of one plug-in library, its ids, display name,
// icon and its eleven bound exports.
#include <QMetaType>
#include <QPixmap>
#include <QString>

#include "contract/exports.h"

class QLibrary;
class QObject;
class ILogger;

class Protocol {
 public:
  // Loads the library at `path` (its QLibrary is a child of `parent`, or owned
  // by the record when parent is null) and binds it. Problems are logged to
  // `log` and leave the record invalid; never throws. GUI thread.
  Protocol(const QString &path, QObject *parent, ILogger *log);
  ~Protocol();
  Protocol(const Protocol &) = delete;
  Protocol &operator=(const Protocol &) = delete;

  // Every entry point but GetAuthType is bound and a display name was found.
  bool IsValid() const;
  // The whole ";"-separated id text of the plug-in.
  QString GetSupportProtocols() const { return ids; }
  QString GetName() const { return name; }
  // Made on first use (a run never shows it, and a pixmap needs a GUI
  // application). GUI thread.
  const QPixmap &GetIcon() const;
  QLibrary *GetLibrary() const { return library; }

  // Plain forwards to the exports; any thread. A missing GetAuthType answers
  // AUTHTYPE_NONE; an unbound export answers FAILED / false / null.
  int GetAuthType() const;
  int GetAuthFields(char *buf, unsigned *len) const;
  int GetOptFields(char *buf, unsigned *len) const;
  bool GetProtocol(const char *protocol, IProtocolManager *manager, IProtocol_V2 **out) const;
  char *GetSupportProtocol(char **out) const;
  const char *GetProtocolVersion() const;
  void FreeP(void *p) const;
  bool BindLogger(ILogger *log) const;

 private:
  void Bind();
  void Unbind();

  QLibrary *library = nullptr;
  bool ownsLibrary = false;
  QString ids;
  QString name;
  mutable QPixmap icon;
  mutable bool iconMade = false;
  PFN_BindAsyncQ pBindAsyncQ = nullptr;
  PFN_BindLogger pBindLogger = nullptr;
  PFN_UnbindAsyncQ pUnbindAsyncQ = nullptr;
  PFN_UnbindLogger pUnbindLogger = nullptr;
  PFN_GetProtocol pGetProtocol = nullptr;
  PFN_GetSupportProtocol pGetSupportProtocol = nullptr;
  PFN_FreeP pFreeP = nullptr;
  PFN_GetProtocolVersion pGetProtocolVersion = nullptr;
  PFN_GetAuthType pGetAuthType = nullptr;
  PFN_GetAuthFields pGetAuthFields = nullptr;
  PFN_GetOptFields pGetOptFields = nullptr;
};

Q_DECLARE_METATYPE(Protocol *)
