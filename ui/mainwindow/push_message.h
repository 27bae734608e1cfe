#pragma once
// Reading a text message of the push service: a JSON object whose "op" names
// the operation; the handlers read their members as text with PushText. Pure,
// any thread.
#include <string>

#include "common/json_object.h"

// The text as a JSON document into *message and its "op" into *op ("" when
// missing or not text); false for a text that is not JSON, null or an array.
bool ReadPushMessage(const char *text, JsonObject *message, std::string *op);

// The member `name` as text; "" when it is missing or not text.
std::string PushText(JsonObject &message, const char *name);
