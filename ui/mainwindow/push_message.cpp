/*
 * Parses push service text into a JSON object and reads its text members, turning every failure
 * into false or empty text.
 */
#include "ui/mainwindow/push_message.h"

bool ReadPushMessage(const char *text, JsonObject *message, std::string *op) {
  try {
    JsonObject read(text ? text : "");
    if (!read.IsValid() || read.IsArray()) return false;
    *message = read;
  } catch (...) {
    return false;
  }
  *op = PushText(*message, "op");
  return true;
}

std::string PushText(JsonObject &message, const char *name) {
  try {
    return message[name].AsString();
  } catch (...) {
    return std::string();
  }
}
