#pragma once
// Reading a sync profile document ({"name", "device", "from", "to",
// "strategy", "time", "filter"}): every member may be missing or of the wrong
// type; each reader answers the documented default then, never throws.
#include <map>
#include <string>
#include <vector>

#include "common/json_object.h"

// The most worker threads a profile can ask for (the set-up dialog's limit).
constexpr int kMaxWorkerCount = 10;

// One side of a profile: "/from" or "/to".
struct ProfileSide {
  std::string source;    // the plug-in's whole protocol id text
  std::string auth;      // credentials or token JSON text; never logged
  std::string target;    // the root folder's id in the plug-in's terms
  std::string fullpath;  // display path of that folder
  std::map<std::string, std::string> conf;  // options for SetOpt, in key order
  bool HasPid() const { return conf.count("pid") > 0; }
};

// A text member at `path`; empty when absent or not a string.
std::string ProfileText(const JsonObject &settings, const char *path);
// The side at "/from" or "/to" (`side` is "from" or "to"). Non-text members
// of "conf" are passed on as their compact JSON text.
ProfileSide ReadProfileSide(const JsonObject &settings, const char *side);
// Worker threads of a run: 1 without "/strategy" or with "/strategy/burst"
// true; else "/strategy/thread" when it is an integer, kept within 1 and
// kMaxWorkerCount; else 1.
int WorkerCount(const JsonObject &settings);
// "/filter" split at every line feed, empty lines kept (they never match);
// no lines when absent or not a string.
std::vector<std::string> FilterLines(const JsonObject &settings);
// Stores a new "auth" text on a side (after a re-authorisation).
void SetProfileAuth(JsonObject &settings, const char *side, const std::string &auth);
// The document with every "auth" text and every "conf" value but "pid"
// replaced by "***", for log lines.
std::string RedactedProfile(const JsonObject &settings);
