#pragma once
// The reason an operation failed, as the text the host shows and logs (the
// plug-in's extra text).
#include <string>

// Sets *why (when given) to the system's text of the errno value `error`.
void SetWhy(std::string *why, int error);
// Sets *why (when given) to `text`.
void SetWhy(std::string *why, const char *text);
