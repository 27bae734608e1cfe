/*
 * Holds the shared bodies of the exports that QF_CLOUD_PLUGIN_EXPORTS generates, each reading the
 * plug-in's CloudExports record. BindLogger and UnbindLogger change the frame-wide kept logger.
 * Protocol creation turns exceptions into false. The support string is a strdup copy, so
 * CloudFreeP releases it with free.
 */
#include "plugins/frame/cloud_exports.h"

#include <cstdlib>
#include <cstring>

#include "common/aerror.h"
#include "common/guarded_call.h"
#include "common/json_object.h"
#include "plugins/frame/caller_buffer.h"
#include "plugins/frame/frame_log.h"

// Nests the window size and title under "params"; a null id or title becomes an empty text.
std::string WebLoginFields(const char *protocolId, int width, int height, const char *title) {
  JsonObject params;
  params.Set("width", width);
  params.Set("height", height);
  params.Set("title", title ? title : "");
  JsonObject root;
  root.Set("protocol", protocolId ? protocolId : "");
  root.Set("params", params);
  return root.ToString();
}

bool CloudBindAsyncQ(void *queue) { return queue != nullptr; }

bool CloudBindLogger(const CloudExports &e, ILogger *log) {
  if (!log && e.nullLogger == CloudExports::NullLogger::Refuse) return false;
  SetFrameLogger(log);
  return true;
}

void CloudUnbindLogger() { SetFrameLogger(nullptr); }

bool CloudGetProtocol(const CloudExports &e, const char *name, IProtocolManager *manager,
                      IProtocol_V2 **out) {
  try {
    if (!out || !e.create) return false;
    // A null name reaches the factory as an empty text.
    IProtocol_V2 *object = e.create(name ? name : "", manager);
    if (!object) return false;
    *out = object;
    return true;
  } catch (...) {
    return false;
  }
}

char *CloudGetSupportProtocol(const CloudExports &e, char **out) {
  char *copy = strdup(e.protocolId ? e.protocolId : "");
  if (out) *out = copy;
  return copy;
}

void CloudFreeP(void *p) { std::free(p); }

int CloudGetAuthFields(const CloudExports &e, char *buf, unsigned *len) {
  return GuardedCall([&] {
    if (!e.authFields) return static_cast<int>(NOT_SUPPORTED);
    return CopyTextToBuffer(e.authFields(), buf, len, BufferRule::KeepLength);
  });
}

int CloudGetOptFields(const CloudExports &e, char *buf, unsigned *len) {
  return GuardedCall([&] {
    if (!e.optFields) return static_cast<int>(NOT_SUPPORTED);
    // NeedLength reports the size to retry with: a 40-character text into a short buffer answers 3
    // with *len = 41.
    return CopyTextToBuffer(e.optFields(), buf, len, BufferRule::NeedLength);
  });
}
