#pragma once
// Node ids go into URL paths unescaped: an id that could change what a URL
// addresses is refused before any request is made (the frame's rule).
#include <string>

#include "plugins/frame/url_path.h"

inline bool IsSafeNodeId(const std::string &id) { return IsSafeItemId(id); }
