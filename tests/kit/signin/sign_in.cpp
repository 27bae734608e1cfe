/*
 * Builds the sign-in JSON a host would store, from a token the fake provider grants without a
 * browser.
 */
#include "tests/kit/signin/sign_in.h"

#include "common/json_object.h"
#include "tests/kit/fakeprovider/fake_oauth_provider.h"

std::string TokenSignIn(FakeOAuthProvider &provider, bool withClientId) {
  // The grant reply is a JSON object; only its access_token is carried into "results".
  const JsonObject tokens(provider.GrantWithoutBrowser().c_str());
  JsonObject results, signin;
  results.Set("access_token", tokens.Get("access_token").AsString());
  if (withClientId) {
    JsonObject args;
    args.Set("client_id", provider.ClientId());
    signin.Set("args", args);
  }
  signin.Set("results", results);
  std::string text = signin.ToString();
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}
