/*
 * Serialises a value with empty indentation, giving compact single-line text.
 */
#include "plugins/pellmoor/json_text.h"

std::string CompactJson(const Json::Value &value) {
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  return Json::writeString(writer, value);
}
