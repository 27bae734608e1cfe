#pragma once
// Comparing item ids of one storage. Path-like ids ("/a//b/", "/a/./b",
// "/a/x/../b") name the same folder written in different ways; the engine
// compares them in one spelling to find a target that lies in its source.
#include <string>

// The id with repeated "/" collapsed, "." segments dropped, ".." segments
// resolved against the segment before them (never above the first), and no
// "/" at the end (but for a lone "/"). Ids without "/" come back unchanged.
std::string NormalizedItemId(const std::string &id);
