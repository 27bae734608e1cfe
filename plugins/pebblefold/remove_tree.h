#pragma once
// Deleting a folder with everything in it.

// Removes the folder `path` and all it holds without following any symbolic
// link (a link is removed as itself, never its target). False when anything
// could not be removed; what could be removed is gone. Any thread.
bool RemoveTree(const char *path);
