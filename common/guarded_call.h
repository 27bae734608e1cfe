#pragma once
// Runs one exported function or interface operation so that nothing escapes
// it as an exception: a thrown AERROR becomes the result, anything else 1.
#include "common/aerror.h"

template <typename Fn>
int GuardedCall(Fn &&fn) {
  try {
    return fn();
  } catch (AERROR error) {
    return error;
  } catch (...) {
    return FAILED;
  }
}
