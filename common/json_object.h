#pragma once
// One JSON document, or a view of one node inside a document another object
// owns. Paths such as "/from/auth" go member by member. Parse failures throw
// JSON_PARSE_FAILED, a missing path member ACCESS_VIOLATION; jsoncpp's own
// exceptions (type errors) pass through as std::exception.
#include <json/value.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class JsonObject {
 public:
  JsonObject();                          // owns "{}"
  explicit JsonObject(const char *text);  // null: owns a null document
  JsonObject(const char *data, int length);
  explicit JsonObject(Json::Value *node);  // view
  JsonObject(const JsonObject &other);     // owner: deep copy; view: same node
  virtual ~JsonObject();

  JsonObject &operator=(const JsonObject &other);
  JsonObject &operator=(const std::string &text);

  JsonObject View() const;
  JsonObject operator[](const char *name);
  JsonObject operator[](int index);
  JsonObject Get(const char *path) const;  // throws ACCESS_VIOLATION when missing
  bool Has(const char *path) const;

  std::string AsString() const;
  std::wstring AsWString() const;
  int32_t AsInt() const;
  int64_t AsInt64() const;
  uint64_t AsUInt64() const;
  double AsDouble() const;
  bool AsBool() const;
  unsigned Size() const;
  std::vector<std::string> GetMemberNames() const;
  bool IsArray() const;
  bool IsValid() const;
  bool IsOwner() const { return value_ != nullptr; }

  bool Set(const char *name, const JsonObject &v);
  bool Set(const char *name, const std::string &v);
  bool Set(const char *name, const char *v);
  bool Set(const char *name, const std::wstring &v);
  bool Set(const char *name, bool v);
  bool Set(const char *name, int v);
  bool Set(const char *name, unsigned v);
  bool Set(const char *name, int64_t v);
  bool Set(const char *name, uint64_t v);
  bool Append(const JsonObject &v);
  bool Append(const std::string &v);
  bool RemoveMember(const char *name);
  bool RemoveIndex(int index);

  // Compact text, members in name order, with one line feed at the end.
  std::string ToString() const;

  Json::Value &Node() const { return *node_; }

 private:
  // Walks the path; null when a member on the way is missing.
  Json::Value *Find(const char *path) const;
  void Parse(const char *begin, const char *end, bool collectComments);

  Json::Value *node_;
  std::unique_ptr<Json::Value> value_;  // the owned document; null for a view
};
