#pragma once
// Small text helpers of the fake providers.
#include <map>
#include <string>

#include "tests/kit/fakehttp/fake_exchange.h"

// RFC 3986 percent-encoding: every byte but letters, digits and "-._~".
std::string PercentEncode(const std::string &text);
// The request body's fields: a JSON object's members as text, else the
// form-encoded pairs, decoded.
std::map<std::string, std::string> BodyFields(const FakeRequest &request);
// uri with the pairs added to its query ("?" or "&"), values encoded.
std::string WithQuery(const std::string &uri, const std::map<std::string, std::string> &pairs);
