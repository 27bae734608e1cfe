/*
 * Writes files and folders on real disk, reads them back and compares trees for the end-to-end
 * tests. Every reader builds on ReadFile and ModTime: ReadTree keys each entry by its path
 * relative to the root, and Held and ExpectSameFiles compare those maps. The writers accept nested
 * paths directly, because WriteFile creates any missing parent folders before it writes.
 */
#include "tests/engine/local_tree.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/kit/conformance/contract_doubles.h"

namespace fs = std::filesystem;

void WriteGenerated(const std::string &path, uint64_t size) {
  std::ofstream out(path, std::ios::binary);
  std::string block;
  // The file is written in blocks of at most 1 MiB, so memory use stays bounded for any size; a
  // size of 2.5 MiB is written as 1 MiB, 1 MiB and then 0.5 MiB, and a size of 0 writes nothing
  // and leaves an empty file.
  for (uint64_t at = 0; at < size;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(1 << 20, size - at));
    block.resize(n);
    // Each byte is computed from its absolute offset rather than its offset within the block, so
    // the content does not depend on where block boundaries fall.
    for (size_t i = 0; i < n; ++i) block[i] = static_cast<char>(GeneratedByte(at + i));
    out.write(block.data(), static_cast<std::streamsize>(n));
    at += n;
  }
}

void WriteFile(const std::string &path, const std::string &bytes, int64_t mtime) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  // An mtime of 0 leaves whatever time the write produced; any other value sets both the access
  // and modification times to that whole second, and the result of utimes is not checked.
  if (mtime) {
    struct timeval times[2] = {{mtime, 0}, {mtime, 0}};
    utimes(path.c_str(), times);
  }
}

std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  // Throws rather than returning an empty string, so a missing file cannot be mistaken for an
  // empty one.
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void MakeFolder(const std::string &path) { fs::create_directories(path); }

int64_t ModTime(const std::string &path) {
  struct stat st {};
  // -1 marks a path that does not exist (or cannot be stat'ed), which is how the tests check that
  // nothing arrived; only the seconds part of the time is returned.
  if (stat(path.c_str(), &st) != 0) return -1;
  return st.st_mtim.tv_sec;
}

std::map<std::string, TreeEntry> ReadTree(const std::string &root) {
  std::map<std::string, TreeEntry> tree;
  for (auto &entry : fs::recursive_directory_iterator(root)) {
    std::string rel = fs::relative(entry.path(), root).string();
    TreeEntry item;
    if (entry.is_directory()) {
      item.folder = true;
      // The trailing slash keeps a folder's key apart from a file with the same name, and makes
      // folders sort just ahead of their contents.
      rel += "/";
    } else {
      item.bytes = ReadFile(entry.path().string());
      item.mtime = ModTime(entry.path().string());
    }
    tree[rel] = item;
  }
  return tree;
}

bool Deeper(const std::string &root, int levels) {
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    if (it.depth() >= levels) return true;
  return false;
}

std::map<std::string, std::string> Held(const std::string &root) {
  std::map<std::string, std::string> held;
  // Folders appear too, with their key ending in "/" and empty bytes.
  for (const auto &entry : ReadTree(root)) held[entry.first] = entry.second.bytes;
  return held;
}

void WriteFiles(const std::string &root, const std::map<std::string, std::string> &files) {
  for (const auto &f : files) {
    size_t slash = f.first.find('/');
    // Creates each folder prefix of the relative path in turn, for example "a" and then "a/b" for
    // "a/b/c.txt".
    while (slash != std::string::npos) {
      MakeFolder(root + "/" + f.first.substr(0, slash));
      slash = f.first.find('/', slash + 1);
    }
    WriteFile(root + "/" + f.first, f.second);
  }
}

std::map<std::string, std::string> RoundTripFiles() {
  return {
      {"empty.txt", ""},
      {"big.bin", PatternBytes(3 * 1024 * 1024, 1)},
      {"a/b/deep.txt", "deep"},
      {"a/#hash 100% what?.txt", "odd"},
      {"a/two  blanks .txt", "blanks"},
      {"a/Grüße ünïcødé ✓.txt", "unicode"},
      {std::string(251, 'n') + ".txt", "255 bytes"},
  };
}

void ExpectSameFiles(const std::string &a, const std::string &b, bool times) {
  const auto from = ReadTree(a);
  const auto to = ReadTree(b);
  // The check runs in one direction only: entries present in b but not in a are not reported, and
  // folders are only checked for presence.
  for (const auto &entry : from) {
    const auto found = to.find(entry.first);
    ASSERT_NE(found, to.end()) << entry.first << " missing";
    if (entry.second.folder) continue;
    EXPECT_TRUE(found->second.bytes == entry.second.bytes) << entry.first << " differs";
    if (times) EXPECT_EQ(entry.second.mtime, found->second.mtime) << entry.first;
  }
}
