#include "common/http/hide_secrets.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/kit/secret_texts.h"

namespace {

// Every form in which the plug-ins send or receive a secret is masked, its
// value alone, wherever it stands in a text that reaches a report row, a box
// or the log; every other text stays whole. Error bodies are masked, then
// masked again by the log: masking a masked text changes nothing.
TEST(HideSecrets, MasksEverySecretFormAndNothingElse) {
  for (const SecretText &c : SecretTexts()) {
    const std::string masked = HideSecrets(c.in);
    EXPECT_EQ(masked, c.out) << c.in;
    EXPECT_EQ(HideSecrets(masked), masked) << "masking twice changes nothing: " << c.in;
    EXPECT_EQ(HideSecrets(c.out), c.out) << "masking twice changes nothing: " << c.out;
  }
}

// A server's error body and every log line are masked, so masking must take
// time in proportion to the text whatever it holds: 1 MiB of each shape
// whose every header, address or name once sent a search to the text's end
// is masked well within the bound (linear masking takes a small fraction of
// it, even in the sanitizer build), and masking the result again changes
// nothing.
TEST(HideSecrets, TakesTimeInProportionToTheTextWhateverItHolds) {
  const size_t kSize = 1 << 20;
  const double kBoundSeconds = 5;
  struct Shape {
    const char *name;
    std::string open, unit, close;
  } shapes[] = {
      {"quoted header values in a sentence", "", "a Cookie: \"x\" ", ""},
      {"header lines in one JSON string", "{\"trace\":\"", "Cookie: a\\n", "\"}"},
      {"quoted values of headers in JSON-like text", "",
       "{cookie:\"x\", authorization:\"Bearer y\"} ", ""},
      {"a credential without an auth-param", "", "x Authorization: Bearer tok ", ""},
      {"addresses without user info", "", "a://b ", ""},
      {"query names inside one long value", "", "?a=", ""},
      {"query names before a long run of backslashes", "", "?a=",
       std::string(kSize / 2, '\\') + "\"x"},
      {"header lines of a JSON string with runs of backslashes", "\"",
       "X-Auth-Token: " + std::string(64, '\\') + "\\n", "\""},
      {"JSON members quoted inside a JSON string", "{\"m\":\"", "\\\"access_token\\\":\\\"", "\"}"},
  };
  for (const Shape &shape : shapes) {
    std::string text = shape.open;
    while (text.size() + shape.close.size() < kSize) text += shape.unit;
    text += shape.close;
    const auto start = std::chrono::steady_clock::now();
    const std::string masked = HideSecrets(text);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, kBoundSeconds) << shape.name;
    EXPECT_TRUE(HideSecrets(masked) == masked) << shape.name << ": masking twice changes nothing";
  }
}

}  // namespace
