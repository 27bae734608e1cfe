/*
 * Reads the fields of a sync profile document through Find, which turns a missing member or a
 * thrown lookup into null, so each reader falls back to an empty text or a default value.
 * ReadProfileSide builds one side from ProfileText calls and the side's "conf" object, while
 * WorkerCount and FilterLines read "/strategy" and "/filter". SetProfileAuth is the one writer,
 * and RedactedProfile masks a copy of the document for logging. CompactText gives one-line JSON
 * for values that are not strings.
 */
#include "core/sync/sync_profile.h"

#include <json/writer.h>

#include <algorithm>

namespace {

// The node at `path`, or null when a member on the way is missing.
const Json::Value *Find(const JsonObject &settings, const char *path) {
  try {
    // Validity and presence are checked before Get; anything Get still throws is caught below.
    if (!settings.IsValid() || !settings.Has(path)) return nullptr;
    return &settings.Get(path).Node();
  } catch (...) {
    return nullptr;
  }
}

std::string CompactText(const Json::Value &v) {
  Json::StreamWriterBuilder builder;
  // Empty indentation makes the writer put the whole value on a single line instead of an indented
  // block.
  builder["indentation"] = "";
  return Json::writeString(builder, v);
}

}  // namespace

std::string ProfileText(const JsonObject &settings, const char *path) {
  const Json::Value *v = Find(settings, path);
  return v && v->isString() ? v->asString() : std::string();
}

ProfileSide ReadProfileSide(const JsonObject &settings, const char *side) {
  const std::string base = std::string("/") + side;
  ProfileSide s;
  s.source = ProfileText(settings, (base + "/source").c_str());
  s.auth = ProfileText(settings, (base + "/auth").c_str());
  s.target = ProfileText(settings, (base + "/target").c_str());
  s.fullpath = ProfileText(settings, (base + "/fullpath").c_str());
  const Json::Value *conf = Find(settings, (base + "/conf").c_str());
  if (conf && conf->isObject()) {
    for (const std::string &key : conf->getMemberNames()) {
      const Json::Value &v = (*conf)[key];
      // Numbers, booleans, objects and arrays become their compact JSON text, so the number 5 is
      // stored as "5" and a nested object as its one-line form.
      s.conf[key] = v.isString() ? v.asString() : CompactText(v);
    }
  }
  return s;
}

int WorkerCount(const JsonObject &settings) {
  const Json::Value *strategy = Find(settings, "/strategy");
  if (!strategy || !strategy->isObject()) return 1;
  const Json::Value &burst = (*strategy)["burst"];
  if (burst.isBool() && burst.asBool()) return 1;
  const Json::Value &thread = (*strategy)["thread"];
  if (!thread.isIntegral()) return 1;
  // A value above the int64 range cannot be read by asInt64, so it is taken as the maximum; after
  // clamping, a thread of 25 gives 10, and 0 or -3 give 1.
  const int64_t n = thread.isUInt64() && !thread.isInt64() ? kMaxWorkerCount : thread.asInt64();
  return static_cast<int>(std::clamp<int64_t>(n, 1, kMaxWorkerCount));
}

std::vector<std::string> FilterLines(const JsonObject &settings) {
  std::vector<std::string> lines;
  const Json::Value *filter = Find(settings, "/filter");
  if (!filter || !filter->isString()) return lines;
  const std::string text = filter->asString();
  size_t start = 0;
  for (;;) {
    const size_t lf = text.find('\n', start);
    // A trailing line feed yields a final empty line, so "a\nb\n" gives "a", "b" and "".
    lines.push_back(text.substr(start, lf == std::string::npos ? std::string::npos : lf - start));
    if (lf == std::string::npos) break;
    start = lf + 1;
  }
  return lines;
}

void SetProfileAuth(JsonObject &settings, const char *side, const std::string &auth) {
  Json::Value &root = settings.Node();
  // A root or side that is not an object is replaced by an empty object, dropping whatever it
  // held, so the "auth" assignment always has an object to land in.
  if (!root.isObject()) root = Json::Value(Json::objectValue);
  Json::Value &s = root[side];
  if (!s.isObject()) s = Json::Value(Json::objectValue);
  s["auth"] = auth;
}

std::string RedactedProfile(const JsonObject &settings) {
  if (!settings.IsValid()) return std::string();
  // The masking works on a copy, so the caller's document keeps its real values.
  Json::Value copy = settings.Node();
  if (!copy.isObject()) return CompactText(copy);
  for (const char *side : {"from", "to"}) {
    if (!copy.isMember(side) || !copy[side].isObject()) continue;
    Json::Value &s = copy[side];
    // Only members that exist are masked; a side without "auth" does not get one added.
    if (s.isMember("auth")) s["auth"] = "***";
    if (s.isMember("conf") && s["conf"].isObject()) {
      for (const std::string &key : s["conf"].getMemberNames())
        if (key != "pid") s["conf"][key] = "***";
    }
  }
  return CompactText(copy);
}
