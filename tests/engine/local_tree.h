#pragma once
// Real folders for the end-to-end tests: write files with given times, and
// read a whole tree back for comparison.
#include <cstdint>
#include <map>
#include <string>

void WriteFile(const std::string &path, const std::string &bytes, int64_t mtime = 0);
std::string ReadFile(const std::string &path);
void MakeFolder(const std::string &path);
int64_t ModTime(const std::string &path);

// Writes every file of the map (relative path -> bytes) below root, making
// the folders on the way.
void WriteFiles(const std::string &root, const std::map<std::string, std::string> &files);
// The files a round trip through a cloud storage copies: empty, 3 MiB of
// pattern bytes ("big.bin"), a deep one, names with "#", "%", "?", blanks and
// Unicode, and one of 255 bytes.
std::map<std::string, std::string> RoundTripFiles();

struct TreeEntry {
  bool folder = false;
  std::string bytes;
  int64_t mtime = 0;
};
// Every entry below root by relative path ("a/b.txt"); folders end in "/".
std::map<std::string, TreeEntry> ReadTree(const std::string &root);
