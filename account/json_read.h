#pragma once
// Runs reads of a server answer so that a member of the wrong type (which the
// JSON library throws as std::exception) surfaces as JSON_PARSE_FAILED, like
// every other bad answer. AERROR values pass through unchanged.
#include <exception>

#include "common/aerror.h"

template <typename Reads>
void ReadJson(Reads reads) {
  try {
    reads();
  } catch (const std::exception &) {
    throw JSON_PARSE_FAILED;
  }
}
