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

struct TreeEntry {
  bool folder = false;
  std::string bytes;
  int64_t mtime = 0;
};
// Every entry below root by relative path ("a/b.txt"); folders end in "/".
std::map<std::string, TreeEntry> ReadTree(const std::string &root);
