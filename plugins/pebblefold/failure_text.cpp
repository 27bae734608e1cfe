#include "plugins/pebblefold/failure_text.h"

#include <cstring>

void SetWhy(std::string *why, int error) {
  if (!why) return;
  char buffer[256] = {};
  // The GNU strerror_r answers a text that may or may not be the buffer.
  const char *text = strerror_r(error, buffer, sizeof buffer);
  *why = text ? text : "unknown error";
}

void SetWhy(std::string *why, const char *text) {
  if (why && text) *why = text;
}
