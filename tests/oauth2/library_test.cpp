// liboauth2.so as the program loads it: its four exports by name, and a whole
// sign-in through them with the library's own logger and user agent.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "oauth2/oauth2_exports.h"
#include "tests/oauth2/auth_test_support.h"

namespace {

class OAuth2Library : public SignInPeers {
 protected:
  void SetUp() override {
    SignInPeers::SetUp();
    // RTLD_LOCAL keeps the library's symbols out of the global scope, so only dlsym on this handle
    // finds them. A failed load stops the test with dlerror's text.
    library = dlopen(QF_OAUTH2_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
  }
  void TearDown() override {
    // library stays null when dlopen failed, so only a loaded library is closed.
    if (library) dlclose(library);
    SignInPeers::TearDown();
  }
  template <typename Fn>
  Fn Export(const char *name) {
    // A name that is not exported gives a null function pointer.
    return reinterpret_cast<Fn>(dlsym(library, name));
  }
  void *library = nullptr;
};

}  // namespace

TEST_F(OAuth2Library, ExportsItsFourFunctionsAndNothingOfItsInside) {
  for (const char *name : {"OAuth2_BindLogger", "GetOAuth2", "GetOAuth1", "GetKvAuth"})
    EXPECT_NE(dlsym(library, name), nullptr) << name;
  // A mangled internal function and an internal helper must not be reachable by name.
  EXPECT_EQ(dlsym(library, "_Z11RandomStatev"), nullptr);
  EXPECT_EQ(dlsym(library, "HttpUserAgent"), nullptr);
  auto getOAuth1 = Export<PFN_GetOAuth>("GetOAuth1");
  auto getKvAuth = Export<PFN_GetOAuth>("GetKvAuth");
  IOAuth2_V2 *made = nullptr;
  ASSERT_TRUE(getOAuth1("", &made));
  made->Release();
  ASSERT_TRUE(getKvAuth(account.BaseUrl().c_str(), &made));
  made->Release();
}

TEST_F(OAuth2Library, SignsInThroughTheExportsWithItsLoggerAndUserAgent) {
  MemoryLogger own;
  auto bind = Export<PFN_OAuth2_BindLogger>("OAuth2_BindLogger");
  // The library logs into own from here on, not into the fixture's log. It is unbound at the end,
  // so the library keeps no pointer to this local.
  ASSERT_TRUE(bind(&own));
  IOAuth2_V2 *made = nullptr;
  ASSERT_TRUE(Export<PFN_GetOAuth>("GetOAuth2")("", &made));
  Held<IOAuth2_V2> auth(made);
  Configure(*auth);
  RecordingCallback callback;
  ASSERT_TRUE(auth->Authorize(&callback));
  ASSERT_EQ(callback.Wait(), 0);
  EXPECT_TRUE(provider.IsCurrentToken(Result(*auth, "access_token")));
  const auto token = provider.Http().Requests("POST", "/token/");
  ASSERT_EQ(token.size(), 1u);
  EXPECT_EQ(token[0].Header("User-Agent"), "Tarvok(gzip)");
  // The object is released before own is read, so lines written during release count too.
  auth.reset();
  EXPECT_TRUE(own.Contains("[PERF      ]"));
  bind(nullptr);
}
