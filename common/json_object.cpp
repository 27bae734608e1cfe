#include "common/json_object.h"

#include <json/reader.h>
#include <json/writer.h>

#include <codecvt>
#include <cstring>
#include <locale>
#include <regex>

#include "common/aerror.h"
#include "common/text.h"

namespace {

std::wstring Utf8ToWide(const std::string &text) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  std::wstring_convert<std::codecvt_utf8<wchar_t>> convert;
  return convert.from_bytes(text);  // throws std::range_error on invalid UTF-8
#pragma GCC diagnostic pop
}

std::string WideToUtf8(const std::wstring &text) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  std::wstring_convert<std::codecvt_utf8<wchar_t>> convert;
  return convert.to_bytes(text);
#pragma GCC diagnostic pop
}

}  // namespace

JsonObject::JsonObject() : node_(nullptr), value_(std::make_unique<Json::Value>()) {
  node_ = value_.get();
  Parse("{}", nullptr, false);
}

JsonObject::JsonObject(const char *text) : node_(nullptr), value_(std::make_unique<Json::Value>()) {
  node_ = value_.get();
  if (text) Parse(text, text + strlen(text), true);
}

JsonObject::JsonObject(const char *data, int length)
    : node_(nullptr), value_(std::make_unique<Json::Value>()) {
  node_ = value_.get();
  if (!data || length < 0) throw JSON_PARSE_FAILED;
  Parse(data, data + length, false);
}

JsonObject::JsonObject(Json::Value *node) : node_(node) {}

JsonObject::JsonObject(const JsonObject &other) {
  if (other.value_) {
    value_ = std::make_unique<Json::Value>(*other.value_);
    node_ = value_.get();
  } else {
    node_ = other.node_;
  }
}

JsonObject::~JsonObject() = default;

void JsonObject::Parse(const char *begin, const char *end, bool collectComments) {
  if (!end) end = begin + strlen(begin);
  Json::CharReaderBuilder builder;
  builder["collectComments"] = collectComments;
  builder["allowComments"] = true;
  // Outside documents cannot nest deep enough to exhaust the stack.
  builder["stackLimit"] = 256;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  Json::Value parsed;
  bool ok = false;
  try {
    ok = reader->parse(begin, end, &parsed, &errors);
  } catch (...) {
    ok = false;
  }
  if (!ok) throw JSON_PARSE_FAILED;
  *value_ = std::move(parsed);
}

JsonObject &JsonObject::operator=(const JsonObject &other) {
  if (this == &other) return *this;
  if (!other.value_) {
    Json::Value copy = *other.node_;
    *node_ = std::move(copy);
  } else {
    auto copy = std::make_unique<Json::Value>(*other.value_);
    value_ = std::move(copy);
    node_ = value_.get();
  }
  return *this;
}

JsonObject &JsonObject::operator=(const std::string &text) {
  *node_ = Json::Value(text);
  return *this;
}

JsonObject JsonObject::View() const { return JsonObject(node_); }

JsonObject JsonObject::operator[](const char *name) { return JsonObject(&(*node_)[name]); }

JsonObject JsonObject::operator[](int index) {
  return JsonObject(&(*node_)[static_cast<Json::ArrayIndex>(index)]);
}

Json::Value *JsonObject::Find(const char *path) const {
  static const std::regex kSlash("/");
  Json::Value *current = node_;
  for (const std::string &piece : RegexSplit(path ? path : "", kSlash)) {
    if (piece.empty()) continue;
    if (!current->isMember(piece)) return nullptr;
    current = &(*current)[piece];
  }
  return current;
}

JsonObject JsonObject::Get(const char *path) const {
  Json::Value *found = Find(path);
  if (!found) throw ACCESS_VIOLATION;
  return JsonObject(found);
}

bool JsonObject::Has(const char *path) const { return Find(path) != nullptr; }

std::string JsonObject::AsString() const { return node_->asString(); }
std::wstring JsonObject::AsWString() const { return Utf8ToWide(node_->asString()); }
int32_t JsonObject::AsInt() const { return static_cast<int32_t>(node_->asInt64()); }
int64_t JsonObject::AsInt64() const { return node_->asInt64(); }
uint64_t JsonObject::AsUInt64() const { return node_->asUInt64(); }
double JsonObject::AsDouble() const { return node_->asDouble(); }
bool JsonObject::AsBool() const { return node_->asBool(); }
unsigned JsonObject::Size() const { return node_->size(); }
std::vector<std::string> JsonObject::GetMemberNames() const {
  if (!node_->isObject() && !node_->isNull()) return {};
  return node_->getMemberNames();
}
bool JsonObject::IsArray() const { return node_->isArray(); }
bool JsonObject::IsValid() const { return !node_->isNull(); }

bool JsonObject::Set(const char *name, const JsonObject &v) {
  Json::Value copy = *v.node_;
  (*node_)[name] = std::move(copy);
  return true;
}
bool JsonObject::Set(const char *name, const std::string &v) {
  (*node_)[name] = Json::Value(v);
  return true;
}
bool JsonObject::Set(const char *name, const char *v) {
  (*node_)[name] = Json::Value(v ? v : "");
  return true;
}
bool JsonObject::Set(const char *name, const std::wstring &v) {
  (*node_)[name] = Json::Value(WideToUtf8(v));
  return true;
}
bool JsonObject::Set(const char *name, bool v) {
  (*node_)[name] = Json::Value(v);
  return true;
}
bool JsonObject::Set(const char *name, int v) {
  (*node_)[name] = Json::Value(v);
  return true;
}
bool JsonObject::Set(const char *name, unsigned v) {
  (*node_)[name] = Json::Value(v);
  return true;
}
bool JsonObject::Set(const char *name, int64_t v) {
  (*node_)[name] = Json::Value(static_cast<Json::Int64>(v));
  return true;
}
bool JsonObject::Set(const char *name, uint64_t v) {
  (*node_)[name] = Json::Value(static_cast<Json::UInt64>(v));
  return true;
}

bool JsonObject::Append(const JsonObject &v) {
  Json::Value copy = *v.node_;
  node_->append(std::move(copy));
  return true;
}

bool JsonObject::Append(const std::string &v) {
  node_->append(Json::Value(v));
  return true;
}

bool JsonObject::RemoveMember(const char *name) {
  if (!node_->isObject()) return false;
  return node_->removeMember(name, nullptr);
}

bool JsonObject::RemoveIndex(int index) {
  if (!node_->isArray() || index < 0) return false;
  return node_->removeIndex(static_cast<Json::ArrayIndex>(index), nullptr);
}

std::string JsonObject::ToString() const {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  Json::FastWriter writer;
  return writer.write(*node_);
#pragma GCC diagnostic pop
}
