#pragma once
// FileStates: a profile's file rows as a run decides by them, read once
// before the walk. Built for profiles of hundreds of thousands of files:
// every id and time lies in one block of text, and the rows are found
// through an index sized once for the row count known up front, so reading
// them costs no allocation per row and looking one up no string made.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class FileStates {
 public:
  // One row: its length, its time text (as the plug-in reported it) and
  // whether a copy of it succeeded (it has a "lastsync").
  struct Row {
    uint64_t length = 0;
    std::string_view moddate;
    bool copied = false;
  };

  // Empties the table and makes room for `rows` rows of `textBytes` bytes of
  // ids and times in all (estimates: more is added as it comes).
  void Reset(size_t rows, size_t textBytes);
  // Adds a row; a later row of the same id replaces the earlier one.
  void Add(std::string_view id, uint64_t length, std::string_view moddate, bool copied);
  // Takes the row of id out into *row: true when there was one (a row is
  // found once; a second look finds nothing).
  bool Take(std::string_view id, Row *row);
  // Rows not yet taken.
  size_t size() const { return live_; }
  void clear();

 private:
  struct Entry {
    uint64_t hash = 0;
    uint64_t length = 0;
    uint32_t text = 0;  // offset of the id, its time right after it
    uint32_t idBytes = 0;
    uint32_t dateBytes = 0;
    bool copied = false;
    bool taken = false;
  };
  std::string_view IdOf(const Entry &entry) const;
  // The slot of id's entry in index_, or of the empty slot where it belongs.
  size_t Slot(std::string_view id, uint64_t hash) const;
  void Grow();

  std::vector<char> text_;
  std::vector<Entry> entries_;
  std::vector<uint32_t> index_;  // entry number + 1; 0 for an empty slot
  size_t live_ = 0;
};
