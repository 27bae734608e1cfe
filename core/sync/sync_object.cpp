/*
 * Both constructors start the elapsed timer, so it measures from the moment the profile is made.
 */
#include "core/sync/sync_object.h"

_SYNCOBJ::_SYNCOBJ() { timer.start(); }

_SYNCOBJ::_SYNCOBJ(std::string g, std::string i, JsonObject s)
    : guid(std::move(g)), id(std::move(i)), settings(std::move(s)) {
  timer.start();
}

_SYNCOBJ::~_SYNCOBJ() = default;
