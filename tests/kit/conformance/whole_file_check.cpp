/*
 * Decides whether a replacing upload left an allowed result under the name: the new whole file
 * after any answer; the old whole file only after a nonzero answer; no file only after a nonzero
 * answer when the name was free. Anything else fails, with a message that quotes the answer.
 */
#include "tests/kit/conformance/whole_file_check.h"

namespace conformance {

::testing::AssertionResult NameHoldsAWholeFile(int result, const std::optional<std::string> &now,
                                               const std::optional<std::string> &old,
                                               const std::string &fresh) {
  const std::string answered = "the upload answered " + std::to_string(result);
  if (!now) {
    if (result == 0) return ::testing::AssertionFailure() << answered << " and the name holds no file";
    if (old) return ::testing::AssertionFailure() << answered << " and the old file is gone";
    return ::testing::AssertionSuccess();
  }
  // This check comes before the old-file match, so when the old and new bytes are equal, an answer
  // of 0 still passes.
  if (*now == fresh) return ::testing::AssertionSuccess();
  if (old && *now == *old) {
    if (result == 0)
      return ::testing::AssertionFailure() << answered << " while the name still holds the old file";
    return ::testing::AssertionSuccess();
  }
  // Only the size is reported, so a large partial file still gives a short message.
  return ::testing::AssertionFailure() << answered << " and the name holds " << now->size()
                                       << " bytes of neither file";
}

}  // namespace conformance
