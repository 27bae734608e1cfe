#pragma once
// name=value pieces of a query or a form-encoded answer.
#include <map>
#include <string>

// The text split at every "&" and each piece at every "="; a piece that gives
// exactly two parts adds name and value (a later equal name replaces the
// earlier value), others ("flag", "x=1=2", "state=") are skipped. Names and
// values are kept exactly as received, with no percent-decoding.
std::map<std::string, std::string> SplitPairs(const std::string &text);
