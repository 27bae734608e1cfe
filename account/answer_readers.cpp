/*
 * Turns account-server answer bodies into the client's records. AnswerObject parses a body and
 * insists on a JSON object, and the readers then pull members out of that object. Each reader
 * wraps its member reads in ReadJson, so a member of the wrong type surfaces as JSON_PARSE_FAILED.
 * Readers that test members with Has first give an empty record, false or "" instead of reading.
 * The functions keep no state between calls.
 */
#include "account/answer_readers.h"

#include <QString>

#include <climits>

#include "account/json_read.h"
#include "account/version_compare.h"
#include "common/aerror.h"

namespace {

QString Text(const JsonObject &answer, const char *path) {
  return QString::fromStdString(answer.Get(path).AsString());
}

}  // namespace

JsonObject AnswerObject(const char *body, uint64_t length) {
  // JsonObject takes an int length, so a length above INT32_MAX could not be passed and is refused
  // before the cast.
  if (length > static_cast<uint64_t>(INT32_MAX)) throw JSON_PARSE_FAILED;
  // A null body is handed on as an empty string, so the parser never receives a null pointer.
  JsonObject answer(body ? body : "", static_cast<int>(length));
  // Valid JSON that is an array, number or null is refused too, so every caller can rely on an
  // object.
  if (!answer.Node().isObject()) throw JSON_PARSE_FAILED;
  return answer;
}

VersionInfo ReadVersionAnswer(const JsonObject &answer) {
  VersionInfo record;
  ReadJson([&] {
    record.version = Text(answer, "/version");
    record.release_note_url = Text(answer, "/release_note_url");
    record.download_url = Text(answer, "/download_url");
    record.is_beta = answer.Get("/is_beta").AsBool();
    record.force_update = answer.Get("/force_update").AsBool();
  });
  return record;
}

VersionInfo ReadLatestAnswer(const JsonObject &answer, const std::string &running) {
  VersionInfo offer;
  // "build" is only required to be present; it is never read. Without any of the three members the
  // record stays empty, version "" included.
  if (!answer.Has("/version") || !answer.Has("/download_url") || !answer.Has("/build"))
    return offer;
  ReadJson([&] {
    const std::string offered = answer.Get("/version").AsString();
    // Only a positive comparison, meaning the offer is newer than the running build, fills the
    // record; otherwise it stays empty.
    if (CompareVersionTexts(offered, running) <= 0) return;
    offer.version = QString::fromStdString(offered);
    offer.release_note_url = Text(answer, "/release_note_url");
    offer.download_url = Text(answer, "/download_url");
    // Optional flags: a missing member counts as false rather than throwing.
    offer.is_beta = answer.Has("/is_beta") && answer.Get("/is_beta").AsBool();
    offer.force_update = answer.Has("/force_update") && answer.Get("/force_update").AsBool();
  });
  return offer;
}

std::string ReadItemsPage(const JsonObject &page, std::deque<std::string> *items) {
  if (!page.Node().isObject()) throw JSON_PARSE_FAILED;
  if (page.Has("/results")) {
    JsonObject results = page.Get("/results");
    // Walks backwards from the last index, so results [a, b, c] are appended as c, b, a after
    // earlier pages' items. A "results" that is no array adds nothing.
    if (results.IsArray())
      for (int i = static_cast<int>(results.Size()) - 1; i >= 0; --i)
        items->push_back(results[i].ToString());
  }
  std::string next;
  ReadJson([&] {
    // A "next" that is missing or not valid leaves `next` empty, which ends the caller's page
    // loop.
    if (page.Has("/next") && page.Get("/next").IsValid()) next = page.Get("/next").AsString();
  });
  return next;
}

bool ReadUserAnswer(const JsonObject &answer, AccountInfo *account) {
  if (!answer.IsValid() || !answer.Node().isObject() || !answer.Has("/results")) return false;
  JsonObject results = answer.Get("/results");
  // An empty list gives false with the record untouched; NamesNoAccount tells this case apart for
  // the caller.
  if (!results.IsArray() || results.Size() == 0) return false;
  JsonObject first = results[0];
  // A first entry that is no object throws rather than answering false.
  if (!first.Node().isObject()) throw JSON_PARSE_FAILED;
  // Everything first, so a missing member leaves the record as it was.
  AccountInfo read;
  ReadJson([&] {
    read.id = first.Get("/id").AsInt64();
    read.email = first.Get("/email").AsString();
    read.is_active = first.Get("/is_active").AsBool();
    read.date_joined = first.Get("/date_joined").AsString();
  });
  *account = read;
  return true;
}

bool NamesNoAccount(const JsonObject &answer) {
  if (!answer.IsValid() || !answer.Node().isObject()) return false;
  const Json::Value &node = answer.Node();  // const: reading adds no member
  // operator[] on a const Json::Value yields a null value for a missing member, so a missing
  // "results" gives false here.
  const Json::Value &results = node["results"];
  return results.isArray() && results.empty();
}

std::string ReadGuidAnswer(const JsonObject &answer) {
  // With no "guid" the answer is "", and a caller that builds a QUuid from it gets a null id.
  if (!answer.IsValid() || !answer.Node().isObject() || !answer.Has("/guid")) return std::string();
  std::string guid;
  ReadJson([&] { guid = answer.Get("/guid").AsString(); });
  return guid;
}
