#pragma once
// The eleven exports of a cloud plug-in, written once: a plug-in describes
// itself with a CloudExports record and expands QF_CLOUD_PLUGIN_EXPORTS once
// in one of its source files.
//
//   const CloudExports kVessoraExports = {"vessora", AUTHTYPE_OAUTH2, VessoraAuthFields,
//                                         VessoraOptFields, NewVessora};
//   QF_CLOUD_PLUGIN_EXPORTS(kVessoraExports)
//
// Every export catches everything. BindLogger keeps the logger for the whole
// library (FrameLogger), a null one as the record's nullLogger says;
// GetProtocolVersion is "1.0.0"; GetAuthFields follows
// buffer rule A and GetOptFields rule B (caller_buffer.h); a null text
// function answers 6 (NOT_SUPPORTED).
#include <string>

#include "contract/exports.h"

struct CloudExports {
  const char *protocolId;  // the ";"-separated ids of GetSupportProtocol
  int authType;            // GetAuthType (AUTHTYPE)
  std::string (*authFields)();  // the sign-in description; may be null
  std::string (*optFields)();   // the option groups; may be null
  // A new protocol object for GetProtocol(name, manager); may throw.
  IProtocol_V2 *(*create)(const char *name, IProtocolManager *manager);
  // What BindLogger(null) does: refuse it (false, the kept logger stays) or
  // keep it (logging stops; true).
  enum class NullLogger { Refuse, Keep } nullLogger = NullLogger::Refuse;
};

// The sign-in description of a web-login plug-in:
// {"params":{"height":h,"title":t,"width":w},"protocol":id} as the JSON writer gives it.
std::string WebLoginFields(const char *protocolId, int width, int height, const char *title);

bool CloudBindAsyncQ(void *queue);                 // queue != null; nothing kept
// Keeps log; a null one as e.nullLogger says.
bool CloudBindLogger(const CloudExports &e, ILogger *log);
void CloudUnbindLogger();                          // forgets the kept logger
// *out = a new object and true; false (*out untouched) on any failure.
bool CloudGetProtocol(const CloudExports &e, const char *name, IProtocolManager *manager,
                      IProtocol_V2 **out);
char *CloudGetSupportProtocol(const CloudExports &e, char **out);  // heap copy, also in *out
void CloudFreeP(void *p);                                           // free; null allowed
int CloudGetAuthFields(const CloudExports &e, char *buf, unsigned *len);  // rule A
int CloudGetOptFields(const CloudExports &e, char *buf, unsigned *len);   // rule B

#define QF_CLOUD_PLUGIN_EXPORTS(descriptor)                                                     \
  QF_PLUGIN_EXPORT bool BindAsyncQ(void *queue) { return CloudBindAsyncQ(queue); }             \
  QF_PLUGIN_EXPORT bool BindLogger(ILogger *log) { return CloudBindLogger(descriptor, log); }  \
  QF_PLUGIN_EXPORT void UnbindAsyncQ() {}                                                      \
  QF_PLUGIN_EXPORT void UnbindLogger() { CloudUnbindLogger(); }                                \
  QF_PLUGIN_EXPORT bool GetProtocol(const char *name, IProtocolManager *manager,               \
                                    IProtocol_V2 **out) {                                      \
    return CloudGetProtocol(descriptor, name, manager, out);                                   \
  }                                                                                            \
  QF_PLUGIN_EXPORT char *GetSupportProtocol(char **out) {                                      \
    return CloudGetSupportProtocol(descriptor, out);                                           \
  }                                                                                            \
  QF_PLUGIN_EXPORT void FreeP(void *p) { CloudFreeP(p); }                                      \
  QF_PLUGIN_EXPORT const char *GetProtocolVersion() { return kProtocolVersion; }               \
  QF_PLUGIN_EXPORT int GetAuthType() { return (descriptor).authType; }                         \
  QF_PLUGIN_EXPORT int GetAuthFields(char *buf, unsigned *len) {                               \
    return CloudGetAuthFields(descriptor, buf, len);                                           \
  }                                                                                            \
  QF_PLUGIN_EXPORT int GetOptFields(char *buf, unsigned *len) {                                \
    return CloudGetOptFields(descriptor, buf, len);                                            \
  }
