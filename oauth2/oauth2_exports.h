#pragma once
// The exports of the authorisation library (liboauth2.so), imported by name.
// Every export catches everything.
#include "contract/auth.h"
#include "contract/ilogger.h"

#define QF_OAUTH2_EXPORT extern "C" __attribute__((visibility("default")))

// Stores the library's logger (null stops logging); true. Bound before any
// object exists and unbound after the last is gone.
QF_OAUTH2_EXPORT bool OAuth2_BindLogger(ILogger *logger);
// *out = a new OAuth 2.0 sign-in object with `name` as its base URL; true.
QF_OAUTH2_EXPORT bool GetOAuth2(const char *name, IOAuth2_V2 **out);
// *out = a new OAuth 1.0a sign-in object, args empty; true.
QF_OAUTH2_EXPORT bool GetOAuth1(const char *name, IOAuth2_V2 **out);
// *out = a new account sign-in object; name = the account server's base URL.
QF_OAUTH2_EXPORT bool GetKvAuth(const char *name, IOAuth2_V2 **out);

typedef bool (*PFN_OAuth2_BindLogger)(ILogger *logger);
