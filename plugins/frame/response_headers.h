#pragma once
// Header lines of a CURLResponse and the "Last-Modified" conversion.
#include <map>
#include <string>

// The header lines of the final response in a CURLResponse header text (the
// blocks of interim replies and redirects before it are dropped): lower-case
// name -> value, split at the first ": ", the last line of a name winning.
// Lines without ": " are skipped. Pure.
std::map<std::string, std::string> ResponseHeaders(const std::string &headerText);

// The value of a header of the final response, name in any case; "" when absent.
std::string ResponseHeader(const std::string &headerText, const std::string &name);

// A "Last-Modified" text as the interface's time text
// "yyyy-mm-ddThh:mm:ss.000Z" (UTC, 64-bit seconds). A text the free-form
// date reader cannot read gives the current time. Logs three DEBUG lines.
std::string convert_last_modified_to_rfc3339(const std::string &text);
