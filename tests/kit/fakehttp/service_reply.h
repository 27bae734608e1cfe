#pragma once
// Helpers the fakes of whole services share: JSON bodies, ranged content and
// escaped URL paths.
#include <json/json.h>

#include <string>

#include "tests/kit/fakehttp/fake_exchange.h"

// The value as compact JSON text (no line break).
std::string CompactJson(const Json::Value &value);
// False when text is not JSON.
bool ParseJsonText(const std::string &text, Json::Value *out);
FakeReply JsonValueReply(int status, const Json::Value &value);

// "bytes=a-b" as [a, b]; false when the header is not one such range.
bool ParseByteRange(const std::string &header, uint64_t *first, uint64_t *last);
// The answer to a GET of content: 206 with the asked range and its
// Content-Range, 200 with everything when there is no range or ignoreRange,
// 416 when the range starts past the end.
FakeReply RangedContent(const std::string &content, const std::string &rangeHeader, bool ignoreRange);

// A URL path with its %XX escapes undone ("+" stays "+").
std::string UnescapeUrlPath(const std::string &path);
