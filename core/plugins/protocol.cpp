/*
 * Loads one plug-in library, checks its file before the dynamic loader sees it, and resolves its
 * exported entry points. The entry points are kept only when all required ones exist and the
 * plug-in's id text maps to a known display name. Bind fills the function pointers and Unbind
 * clears all of them, so IsValid tells whether the record is usable; IsValid tests every pointer
 * except the optional GetAuthType one. Each forwarding method checks its own pointer, so a call on
 * an invalid record returns a fallback value instead of entering the library. The icon is built
 * lazily, on the first GetIcon call.
 */
#include "core/plugins/protocol.h"

#include <QLibrary>

#include "common/aerror.h"
#include "common/write_log.h"
#include "core/plugins/elf_check.h"
#include "core/plugins/protocol_display_names.h"
#include "core/plugins/protocol_icon.h"

namespace {

// Casts the untyped address that QLibrary::resolve returns to the export's function-pointer type;
// a missing symbol gives null.
template <typename Fn>
Fn Resolve(QLibrary *library, const char *symbol) {
  return reinterpret_cast<Fn>(library->resolve(symbol));
}

}  // namespace

Protocol::Protocol(const QString &path, QObject *parent, ILogger *log) {
  qRegisterMetaType<Protocol *>("Protocol *");
  library = new QLibrary(path, parent);
  // With a parent, the QObject tree deletes the QLibrary; with none, this record's destructor must
  // delete it.
  ownsLibrary = parent == nullptr;
  try {
    // A damaged file would crash the dynamic loader: look at it first.
    QString why;
    // The file check runs first so a damaged file never reaches load(). When the check passes but
    // load fails, why is still empty, and the loader's own error text is logged instead.
    if (!IsLoadableLibraryFile(path, &why) || !library->load()) {
      if (why.isEmpty()) why = library->errorString();
      WriteLog(log, LOG_ERROR, "[QUILLFERN ] Protocol load failed : %s:%s",
               path.toUtf8().constData(), why.toUtf8().constData());
      return;
    }
    Bind();
    // Bind may have cleared every pointer; in that case nothing is logged as loaded.
    if (!IsValid()) return;
    WriteLog(log, LOG_MESSAGE, "[QUILLFERN ] Protocol loaded : %s(%s:%s)", name.toUtf8().constData(),
             path.toUtf8().constData(), ids.toUtf8().constData());
  } catch (...) {
    // Any exception leaves the record with no bound entry points, so it reads as invalid.
    Unbind();
  }
}

Protocol::~Protocol() {
  // The library itself stays loaded: objects it made may still be alive.
  if (ownsLibrary) delete library;
}

void Protocol::Bind() {
  pBindAsyncQ = Resolve<PFN_BindAsyncQ>(library, "BindAsyncQ");
  pBindLogger = Resolve<PFN_BindLogger>(library, "BindLogger");
  pUnbindAsyncQ = Resolve<PFN_UnbindAsyncQ>(library, "UnbindAsyncQ");
  pUnbindLogger = Resolve<PFN_UnbindLogger>(library, "UnbindLogger");
  pGetProtocol = Resolve<PFN_GetProtocol>(library, "GetProtocol");
  pGetSupportProtocol = Resolve<PFN_GetSupportProtocol>(library, "GetSupportProtocol");
  pFreeP = Resolve<PFN_FreeP>(library, "FreeP");
  pGetProtocolVersion = Resolve<PFN_GetProtocolVersion>(library, "GetProtocolVersion");
  pGetAuthType = Resolve<PFN_GetAuthType>(library, "GetAuthType");
  pGetAuthFields = Resolve<PFN_GetAuthFields>(library, "GetAuthFields");
  pGetOptFields = Resolve<PFN_GetOptFields>(library, "GetOptFields");
  // GetAuthType is left out of this test: a plug-in without it still binds, and GetAuthType then
  // answers AUTHTYPE_NONE.
  if (!pBindAsyncQ || !pBindLogger || !pUnbindAsyncQ || !pUnbindLogger || !pGetProtocol ||
      !pGetSupportProtocol || !pFreeP || !pGetProtocolVersion || !pGetAuthFields || !pGetOptFields) {
    Unbind();  // not a plug-in of ours: nothing of it is called
    return;
  }

  char *out = nullptr;
  // The returned text belongs to the plug-in and must go back through its FreeP; a null answer
  // unbinds the record.
  char *text = pGetSupportProtocol(&out);
  if (!text) {
    Unbind();
    return;
  }
  // Copied before FreeP releases the plug-in's buffer.
  const std::string idText(text);
  pFreeP(text);  // the record keeps its own copy
  ids = QString::fromStdString(idText);

  // Example: "ftp;ftps;ad_ftp" matches its whole row, while "sftp;other" matches through its first
  // known id, "sftp". Note that ids keeps the text even when the record is unbound here.
  if (idText.empty() || !FindDisplayName(idText, &name)) {
    Unbind();  // a storage the program does not know
    return;
  }
}

const QPixmap &Protocol::GetIcon() const {
  // iconMade is set before the icon is built, so an empty pixmap (no matching resource) is not
  // retried. The icon is keyed by the first id, for example "ftp" of "ftp;ftps;ad_ftp".
  if (!iconMade && IsValid()) {
    iconMade = true;
    icon = ProtocolIcon(FirstProtocolId(ids.toStdString()));
  }
  return icon;
}

void Protocol::Unbind() {
  pBindAsyncQ = nullptr;
  pBindLogger = nullptr;
  pUnbindAsyncQ = nullptr;
  pUnbindLogger = nullptr;
  pGetProtocol = nullptr;
  pGetSupportProtocol = nullptr;
  pFreeP = nullptr;
  pGetProtocolVersion = nullptr;
  pGetAuthType = nullptr;
  pGetAuthFields = nullptr;
  pGetOptFields = nullptr;
}

bool Protocol::IsValid() const {
  return pBindAsyncQ && pBindLogger && pUnbindAsyncQ && pUnbindLogger && pGetProtocol &&
         pGetSupportProtocol && pFreeP && pGetProtocolVersion && pGetAuthFields && pGetOptFields;
}

int Protocol::GetAuthType() const { return pGetAuthType ? pGetAuthType() : AUTHTYPE_NONE; }

int Protocol::GetAuthFields(char *buf, unsigned *len) const {
  return pGetAuthFields ? pGetAuthFields(buf, len) : FAILED;
}

int Protocol::GetOptFields(char *buf, unsigned *len) const {
  return pGetOptFields ? pGetOptFields(buf, len) : FAILED;
}

bool Protocol::GetProtocol(const char *protocol, IProtocolManager *manager,
                           IProtocol_V2 **out) const {
  // *out is cleared first so a failing plug-in call never leaves a stale pointer. Success needs
  // both a true answer and a non-null object, and a null protocol name is passed as an empty
  // string.
  if (!pGetProtocol || !out) return false;
  *out = nullptr;
  return pGetProtocol(protocol ? protocol : "", manager, out) && *out;
}

char *Protocol::GetSupportProtocol(char **out) const {
  return pGetSupportProtocol ? pGetSupportProtocol(out) : nullptr;
}

const char *Protocol::GetProtocolVersion() const {
  return pGetProtocolVersion ? pGetProtocolVersion() : nullptr;
}

void Protocol::FreeP(void *p) const {
  if (pFreeP) pFreeP(p);
}

// False when the export is unbound or when the plug-in refuses the logger.
bool Protocol::BindLogger(ILogger *log) const { return pBindLogger && pBindLogger(log); }
