#include "common/http/hide_secrets.h"

#include <gtest/gtest.h>

#include "tests/kit/secret_texts.h"

namespace {

// Every form in which the plug-ins send or receive a secret is masked, its
// value alone, wherever it stands in a text that reaches a report row, a box
// or the log; every other text stays whole.
TEST(HideSecrets, MasksEverySecretFormAndNothingElse) {
  for (const SecretText &c : SecretTexts()) {
    EXPECT_EQ(HideSecrets(c.in), c.out) << c.in;
    EXPECT_EQ(HideSecrets(c.out), c.out) << "masking twice changes nothing: " << c.out;
  }
}

}  // namespace
