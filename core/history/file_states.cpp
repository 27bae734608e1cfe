/*
 * Keeps file rows in an open-addressed hash table: each id and its time are appended to one char
 * block, each Entry holds offsets into that block, and index_ maps a hash slot to an entry number
 * plus one. Reset sizes the three vectors up front. Add grows the index before it would pass half
 * full, then overwrites the entry of the same id or appends a new one. Take marks an entry taken
 * and copies its fields out, and live_ counts the entries not yet taken.
 */
#include "core/history/file_states.h"

#include <cstring>
#include <functional>
#include <stdexcept>

namespace {

uint64_t HashOf(std::string_view text) { return std::hash<std::string_view>()(text); }

// Smallest power of two from 16 that is at least twice `rows`. For example, rows 20 goes 16, 32,
// 64 and returns 64. A power of two lets Slot and Grow wrap with a mask.
size_t IndexSizeFor(size_t rows) {
  size_t size = 16;
  while (size < rows * 2) size *= 2;  // at most half full
  return size;
}

}  // namespace

void FileStates::Reset(size_t rows, size_t textBytes) {
  clear();
  text_.reserve(textBytes);
  entries_.reserve(rows);
  index_.assign(IndexSizeFor(rows), 0);
}

void FileStates::clear() {
  std::vector<char>().swap(text_);
  std::vector<Entry>().swap(entries_);
  std::vector<uint32_t>().swap(index_);
  live_ = 0;
}

std::string_view FileStates::IdOf(const Entry &entry) const {
  return std::string_view(text_.data() + entry.text, entry.idBytes);
}

size_t FileStates::Slot(std::string_view id, uint64_t hash) const {
  const size_t mask = index_.size() - 1;
  // Linear probing from hash & mask. The loop ends because the index is kept at most half full, so
  // an empty slot is always reached.
  for (size_t slot = static_cast<size_t>(hash) & mask;; slot = (slot + 1) & mask) {
    const uint32_t at = index_[slot];
    if (at == 0) return slot;
    const Entry &entry = entries_[at - 1];
    if (entry.hash == hash && IdOf(entry) == id) return slot;
  }
}

void FileStates::Grow() {
  // Doubles the size needed for one more row, so many Adds pass before the next rebuild. For
  // example, 40 entries gives IndexSizeFor(41) = 128, and 256 slots. Ids in entries_ are distinct,
  // so entries are reinserted by stored hash alone, without comparing ids.
  index_.assign(IndexSizeFor(entries_.size() + 1) * 2, 0);
  const size_t mask = index_.size() - 1;
  for (size_t i = 0; i < entries_.size(); ++i) {
    size_t slot = static_cast<size_t>(entries_[i].hash) & mask;
    while (index_[slot] != 0) slot = (slot + 1) & mask;
    index_[slot] = static_cast<uint32_t>(i + 1);
  }
}

void FileStates::Add(std::string_view id, uint64_t length, std::string_view moddate, bool copied) {
  // Offsets and counts are stored as uint32_t, and index_ stores entry number + 1, so both the
  // text size and the entry count must stay below that range.
  if (text_.size() + id.size() + moddate.size() > UINT32_MAX || entries_.size() >= UINT32_MAX - 1)
    throw std::length_error("history too large");
  if (index_.empty() || (entries_.size() + 1) * 2 > index_.size()) Grow();
  const uint64_t hash = HashOf(id);
  const size_t slot = Slot(id, hash);
  Entry entry;
  entry.hash = hash;
  entry.length = length;
  entry.text = static_cast<uint32_t>(text_.size());
  entry.idBytes = static_cast<uint32_t>(id.size());
  entry.dateBytes = static_cast<uint32_t>(moddate.size());
  entry.copied = copied;
  text_.insert(text_.end(), id.begin(), id.end());
  text_.insert(text_.end(), moddate.begin(), moddate.end());
  if (index_[slot] != 0) {
    Entry &old = entries_[index_[slot] - 1];
    // Replacing an untaken row keeps live_ unchanged once the ++live_ below runs. Replacing a
    // taken row makes it live again, so live_ grows by one.
    if (!old.taken) --live_;
    old = entry;  // its old text stays unused in the block
  } else {
    entries_.push_back(entry);
    index_[slot] = static_cast<uint32_t>(entries_.size());
  }
  ++live_;
}

bool FileStates::Take(std::string_view id, Row *row) {
  if (index_.empty()) return false;
  const uint32_t at = index_[Slot(id, HashOf(id))];
  if (at == 0) return false;
  Entry &entry = entries_[at - 1];
  // A second Take of the same id finds it taken and returns false.
  if (entry.taken) return false;
  entry.taken = true;
  --live_;
  if (row) {
    row->length = entry.length;
    row->moddate = std::string_view(text_.data() + entry.text + entry.idBytes, entry.dateBytes);
    row->copied = entry.copied;
  }
  return true;
}
