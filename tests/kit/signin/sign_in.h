#pragma once
// How cloud plug-in tests get a sign-in text a host hands to Connect without
// the browser (the browser sign-in is headless_signin.h).
#include <string>

class FakeOAuthProvider;

// A sign-in text as a host stores it, without the browser:
// {"args":{"client_id":<the provider's client>},"results":{"access_token":<fresh>}}.
// With withClientId false the "args" member is left out.
std::string TokenSignIn(FakeOAuthProvider &provider, bool withClientId = true);
