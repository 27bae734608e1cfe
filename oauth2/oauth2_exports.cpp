/*
 * Creates the library's sign-in objects and binds its logger through C-linkage entry points.
 */
#include "oauth2/oauth2_exports.h"

#include "oauth2/kv_auth.h"
#include "oauth2/library_log.h"
#include "oauth2/oauth1_impl.h"

namespace {

template <typename Object>
bool Make(const char *name, IOAuth2_V2 **out) {
  // A null out is refused; a constructor that throws leaves *out null and gives false.
  if (!out) return false;
  try {
    *out = new Object(name);
    return true;
  } catch (...) {
    *out = nullptr;
    return false;
  }
}

}  // namespace

// Always true; the logger is only stored.
QF_OAUTH2_EXPORT bool OAuth2_BindLogger(ILogger *logger) {
  SetOAuth2Log(logger);
  return true;
}

QF_OAUTH2_EXPORT bool GetOAuth2(const char *name, IOAuth2_V2 **out) { return Make<OAuth2Impl>(name, out); }
QF_OAUTH2_EXPORT bool GetOAuth1(const char *name, IOAuth2_V2 **out) { return Make<OAuth1Impl>(name, out); }
QF_OAUTH2_EXPORT bool GetKvAuth(const char *name, IOAuth2_V2 **out) { return Make<MossleafAuth>(name, out); }
