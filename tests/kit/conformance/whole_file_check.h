#pragma once
// What an upload that replaces a file may leave under its name, whatever the
// server refused or cut on the way: the old whole file or the new whole
// file, never part of one, and the new one whenever the upload answered 0.
#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace conformance {

// `result` is what Upload answered; `now` what the name holds after it (none:
// no file there), `old` what it held before (none: the name was free) and
// `fresh` the bytes uploaded. Use as EXPECT_TRUE(NameHoldsAWholeFile(...)).
::testing::AssertionResult NameHoldsAWholeFile(int result, const std::optional<std::string> &now,
                                               const std::optional<std::string> &old,
                                               const std::string &fresh);

}  // namespace conformance
