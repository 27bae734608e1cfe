// A push service message over arbitrary bytes, read as the window reads it:
// the document and its "op", then the members the handlers read ("message",
// "reply_to", "result", "device_exists", "device_activated", "url",
// "browser", "item_guid", "device_guid"). Nothing but the reader's own
// refusal may come of a bad text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/aerror.h"
#include "ui/mainwindow/push_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  JsonObject message;
  std::string op = "unset";
  if (!ReadPushMessage(text.c_str(), &message, &op)) {
    if (op != "unset") std::abort();
    return 0;
  }
  for (const char *name :
       {"message", "reply_to", "url", "browser", "item_guid", "device_guid"})
    PushText(message, name);
  // The handlers read these flags and the balloon text as the window does,
  // inside its own catch.
  for (const char *path : {"/result", "/device_exists", "/device_activated"}) {
    try {
      if (message.Has(path)) message.Get(path).AsBool();
    } catch (...) {
    }
  }
  try {
    if (message.Has("/message")) message.Get("/message").AsString();
  } catch (...) {
  }
  return 0;
}
