// OAuth 1.0a: signatures against independently computed values, and the
// sign-in end to end against the fake provider.
#include <gtest/gtest.h>

#include "common/http/curl_impl.h"
#include "oauth2/oauth1_impl.h"
#include "oauth2/oauth1_signing.h"
#include "tests/kit/fakeprovider/fake_oauth1_provider.h"
#include "tests/oauth2/auth_test_support.h"

TEST(OAuth1Signing, MatchesTheWorkedExampleOfRfc5849) {
  // RFC 5849 section 1.2: the photos.example.net request, its base string
  // and its signature (also computed with `openssl dgst -sha1 -hmac`).
  const std::map<std::string, std::string> args{
      {"file", "vacation.jpg"},           {"size", "original"},
      {"oauth_consumer_key", "dpx95u4j0o4d8s18"}, {"oauth_token", "nnpp935s01sl7vtp"},
      {"oauth_signature_method", "HMAC-SHA1"},    {"oauth_timestamp", "137131202"},
      {"oauth_nonce", "chapoH"}};
  CURLImpl escaper;
  // The parameters are sorted by name and each is escaped. The joined list is escaped again as the
  // third part after the method and the escaped URL.
  const std::string base = OAuth1BaseString("http://photos.example.net/photos", args, escaper);
  EXPECT_EQ(base,
            "GET&http%3A%2F%2Fphotos.example.net%2Fphotos&file%3Dvacation.jpg%26oauth_consumer_key%"
            "3Ddpx95u4j0o4d8s18%26oauth_nonce%3DchapoH%26oauth_signature_method%3DHMAC-SHA1%26oauth_"
            "timestamp%3D137131202%26oauth_token%3Dnnpp935s01sl7vtp%26size%3Doriginal");
  // The key joins the consumer secret and the token secret with '&'.
  EXPECT_EQ(OAuth1Sign("kd94hf93k423kf44&pfkkdhi9sl3r4s00", base), "MdpQcU8iPSUjWoN/UDMsK2sui9I=");
}

TEST(OAuth1Signing, ABlankIsEscapedTwiceInTheBaseStringAndOnceInTheHeader) {
  const std::map<std::string, std::string> args{{"a", "x y"}, {"oauth_consumer_key", "k"}};
  CURLImpl escaper;
  const std::string base = OAuth1BaseString("http://example.com/r", args, escaper);
  // The blank becomes %20 when its pair is escaped and %2520 when the pair list is escaped again.
  EXPECT_EQ(base, "GET&http%3A%2F%2Fexample.com%2Fr&a%3Dx%2520y%26oauth_consumer_key%3Dk");
  // Without a token secret the key ends in '&'.
  EXPECT_EQ(OAuth1Sign("cs&", base), "lF5rIhvsne385XB5/ctEuzSTebQ=");  // openssl dgst -sha1 -hmac
  // Every entry, also one that is no protocol parameter, in name order.
  EXPECT_EQ(OAuth1Header(args, escaper), "OAuth a=\"x%20y\",oauth_consumer_key=\"k\"");
}

TEST(OAuth1Signing, NoncesAre28CharactersAndDependOnlyOnTheTickAndKey) {
  const std::string nonce = MakeNonce("key&", 123456789);
  EXPECT_EQ(nonce.size(), 28u);
  EXPECT_EQ(nonce.back(), '=');
  // Same tick and key give the same nonce.
  EXPECT_EQ(MakeNonce("key&", 123456789), nonce);
  EXPECT_EQ(MakeNonce("key&", 123456789 + (1ull << 32)), nonce);  // only the low 32 bits seed
  // A tick one higher, or another key, gives a different nonce.
  EXPECT_NE(MakeNonce("key&", 123456790), nonce);
  EXPECT_NE(MakeNonce("other&", 123456789), nonce);
}

namespace {

class OAuth1Flow : public SignInPeers {
 protected:
  Held<OAuth1Impl> Configured() {
    auto auth = Make<OAuth1Impl>("");
    // A single-port range, and the same port goes into oauth_callback, so the provider's redirect
    // reaches this object's listener.
    port = FreePortPair();
    auth->SetPortRange(port, port);
    // Address 4 is the request-token URL, fetched before the window opens. Address 1 is the
    // authorise page and address 2 is the access-token exchange.
    auth->SetURL(4, oauth1.RequestTokenUrl().c_str());
    auth->SetURL(1, oauth1.AuthorizeUrl().c_str());
    auth->SetURL(2, oauth1.AccessTokenUrl().c_str());
    auth->SetArg("oauth_consumer_key", oauth1.ConsumerKey().c_str());
    auth->SetArg("oauth_consumer_secret", oauth1.ConsumerSecret().c_str());
    auth->SetArg("oauth_callback", ("http://localhost:" + std::to_string(port)).c_str());
    auth->SetArg("oauth_version", "1.0");
    return auth;
  }
  FakeOAuth1Provider oauth1;
  int port = 0;
};

}  // namespace

TEST_F(OAuth1Flow, SignsInAndExchangesTheVerifierForTheAccessTokenPair) {
  auto auth = Configured();
  RecordingCallback callback;
  ASSERT_TRUE(auth->Authorize(&callback));
  ASSERT_EQ(callback.Wait(), 0);
  EXPECT_EQ(Result(*auth, "oauth_token"), oauth1.LatestAccessToken());
  EXPECT_EQ(Result(*auth, "oauth_token_secret"), oauth1.LatestAccessSecret());
  // The consumer secret signs but never travels.
  const auto params = oauth1.LastHeaderParams();
  EXPECT_EQ(params.count("oauth_consumer_secret"), 0u);
  // oauth_version travels in the header as set.
  EXPECT_EQ(params.at("oauth_version"), "1.0");
  EXPECT_EQ(params.count("oauth_callback"), 0u);  // dropped for the access token
  // No request's query carries the consumer secret either.
  for (const auto &request : oauth1.Requests())
    EXPECT_EQ(request.query.find(oauth1.ConsumerSecret()), std::string::npos);

  // Save carries the signing key; Load gives it back.
  auto later = Make<OAuth1Impl>("");
  // Save's text restores a fresh object through Load, including the signing key and the results.
  ASSERT_TRUE(later->Load(auth->Save().c_str()));
  // The signing key starts with the consumer secret, then '&' and a provider secret beginning
  // "rqs-".
  EXPECT_EQ(auth->SigningKey().rfind(oauth1.ConsumerSecret() + "&rqs-", 0), 0u);
  EXPECT_EQ(later->SigningKey(), auth->SigningKey());
  EXPECT_EQ(later->ConsumerSecret(), oauth1.ConsumerSecret());
  EXPECT_EQ(Result(*later, "oauth_token"), oauth1.LatestAccessToken());
  EXPECT_TRUE(later->Refresh());  // nothing to refresh
  EXPECT_FALSE(later->Load("{\"results\":{}}"));  // no "oauth1" member
}

TEST_F(OAuth1Flow, ACallbackWithAnotherTokenIsRefused) {
  // In WrongToken mode the provider's callback names a token other than the requested one.
  oauth1.SetAuthorizeMode(FakeOAuth1Provider::AuthorizeMode::WrongToken);
  auto auth = Configured();
  RecordingCallback callback;
  ASSERT_TRUE(auth->Authorize(&callback));
  EXPECT_EQ(callback.Wait(), 7003);
  EXPECT_FALSE(auth->IsAuthorized());
  // The refusal comes before the exchange, so the access-token endpoint is never called.
  EXPECT_TRUE(oauth1.Http().Requests("GET", "/oauth1/access_token").empty());
}

TEST_F(OAuth1Flow, WithoutArgumentsNoRequestIsMadeAndTheWindowShowsTheAuthorisePage) {
  auto auth = Make<OAuth1Impl>("");
  // Only the two addresses are set, with no key, secret or callback argument.
  auth->SetURL(4, oauth1.RequestTokenUrl().c_str());
  auth->SetURL(1, oauth1.AuthorizeUrl().c_str());
  RecordingCallback callback;
  ASSERT_TRUE(auth->Authorize(&callback));
  EXPECT_EQ(callback.Wait(), 7003);  // the page asks for a token; the window closes
  const auto requests = oauth1.Requests();
  // The only request is the authorise page, with an empty query. No request token was fetched.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/oauth1/authorize");
  EXPECT_EQ(requests[0].query, "");
}

TEST_F(OAuth1Flow, DoesNotStartWithoutItsAddressesOrWhenTheRequestTokenFails) {
  auto noUrls = Make<OAuth1Impl>("");
  RecordingCallback callback;
  // With no addresses, Authorize returns false at once.
  EXPECT_FALSE(noUrls->Authorize(&callback));
  auto refused = Configured();
  // A wrong secret makes the request-token call fail, so Authorize returns false before any window
  // opens.
  refused->SetArg("oauth_consumer_secret", "wrong");
  EXPECT_FALSE(refused->Authorize(&callback));
  // Both objects are released before counting, so a report made on release would show up here.
  refused.reset();
  noUrls.reset();
  EXPECT_EQ(callback.Calls(), 0);
  // Neither object reached the authorise page.
  EXPECT_TRUE(oauth1.Http().Requests("GET", "/oauth1/authorize").empty());
}
