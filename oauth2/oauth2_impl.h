#pragma once
// OAuth2Impl: the sign-in object behind IOAuth2_V2 (contract/auth.h).
// It keeps the tables of one sign-in (args, cargs, results, urls, params,
// headers), runs the OAuth 2.0 authorisation-code sign-in (the provider's page
// in the user's own browser, the account site's waiting page in the browser
// window, the code caught by the redirect listener and exchanged for tokens)
// and refreshes the access token. OAuth1Impl and MossleafAuth derive from it.
//
// Threads: Authorize runs on the caller's thread and returns while the worker
// thread waits in the browser; OnAuthResult comes on the worker. The results
// lock guards `results` for GetValue, Refresh, CheckExpiry, IsAuthorized and
// the listener; the other operations take no lock and are used before
// Authorize or after OnAuthResult.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "contract/auth.h"
#include "oauth2/redirect_listener.h"
#include "platform/browser/browser.h"

class CURLImpl;

class OAuth2Impl : public IOAuth2_V2 {
 public:
  using Table = std::map<std::string, std::string>;         // ordered by name
  using HashTable = std::unordered_map<std::string, std::string>;
  // Nanoseconds of a monotonic clock.
  using Clock = std::function<int64_t()>;

  explicit OAuth2Impl(const char *name);

  // --- IOAuth2_V2; every operation catches everything ---
  void Release() override;  // deletes; blocks until a running sign-in has ended
  bool GetValue(const char *name, char *buf, int *len) override;
  bool Refresh() override;
  std::string Save() override;
  bool Load(const char *json) override;
  bool Authorize(IAuthCallback_V1 *callback) override;
  bool SetArg(const char *name, const char *value) override;
  bool RemoveArg(const char *name) override;
  bool SetCArg(const char *name, const char *value) override;
  bool RemoveCArg(const char *name) override;
  void ClearCArgs() override;
  void SetURL(int kind, const char *url) override;
  void SetParam(const char *name, const char *value) override;
  void SetHeader(const char *name, const char *value) override;
  int GetResult(const char *name, char *buf, int *len) override;
  int SetResult(const char *name, const char *value) override;

  // --- the implementation's own slots, in this order ---
  // Closes a browser window still open, then waits for the listener and the
  // worker thread (never call it on the worker: OnAuthResult must not release).
  virtual ~OAuth2Impl();
  virtual bool IsAuthorized();  // results not empty; takes the results lock
  // Refreshes when the access token is older than expires_in - 60 s; true when
  // no refresh was due or it worked. Takes the results lock.
  virtual bool CheckExpiry();
  virtual int GetAccessToken();      // the code exchange; AERROR
  virtual int RefreshAccessToken();  // the refresh grant, results lock held; AERROR

  // --- for tests and the library itself (not part of the interface) ---
  void SetClock(Clock clock) { clock_ = std::move(clock); }
  // The ports the redirect listener may take (27001-29999 unless set).
  void SetPortRange(int first, int last);
  int ListenerPort() const { return listener_ ? listener_->Port() : 0; }
  Table Args() const { return args_; }

 protected:
  // An address of the base URL: the name, "/" unless it ends with one, and tail.
  std::string BaseAddress(const char *tail) const;
  // urls[kind] when present, else BaseAddress(fallback).
  std::string UrlOr(const char *kind, const char *fallback) const;
  // args except "client_secret", then cargs, as name=value joined by "&",
  // each table in name order, values escaped with the request's Escape.
  std::string QueryPairs(const CURLImpl &escaper) const;
  // Puts a fresh random "state" into args unless the caller set one.
  void EnsureState();

  // The redirect listener: binds and starts serving. With a scheme, also sets
  // args["redirect_uri"] = scheme "://localhost:" port unless the caller set
  // one, and logs a failure to find a port. The handler decides each
  // redirect: by default the state must match and only one is taken.
  bool OpenRedirectListener(const char *scheme);
  // The two halves of it, without the redirect address: bind (false when no
  // port is free; the failure line only when asked), then start serving.
  bool BindRedirectListener(bool logFailure);
  bool StartRedirectListener();
  // What a redirect must carry to be taken (the listener's check): true when
  // these pairs belong to this sign-in. By default "state" = args["state"].
  virtual bool IsOurRedirect(const RedirectListener::Pairs &pairs);
  // Stops the listener and waits for its thread; results are then stable.
  void StopRedirectListener();
  // GetBrowser with the callback, then SetParam for every params entry. False
  // when the library made no browser object.
  bool OpenAuthorizePage(IAuthCallback_V1 *callback);
  // True the first time, with a callback: an object signs in once.
  bool BeginOnce(IAuthCallback_V1 *callback);
  // OpenAuthorizePage, then `pages` gives the window its pages, then the
  // worker starts with `body` (after the pages, so its wait sees all of
  // them). False, with the listener stopped, when no window could be made.
  bool ShowAndWait(IAuthCallback_V1 *callback, const std::function<void(IBrowser_V2 &)> &pages,
                   std::function<void()> body);
  // Ends a sign-in still running: closes its window, stops the listener and
  // waits for both threads. Every destructor calls it first, while the
  // object is still whole for the threads. Idempotent.
  void EndSignIn();
  // Starts the worker thread with the body given.
  void StartWorker(std::function<void()> body);
  // OnAuthResult on the caller's callback, catching everything.
  static void Report(IAuthCallback_V1 *callback, int error);
  static bool IsAuthorizedThunk(void *self);
  int64_t Now() const { return clock_(); }

  std::string name_;
  Table args_;
  Table cargs_;
  HashTable results_;
  int64_t tokenTime_ = 0;
  std::mutex resultsLock_;
  HashTable urls_;
  HashTable params_;
  HashTable headers_;
  std::unique_ptr<RedirectListener> listener_;
  std::thread worker_;
  std::shared_ptr<IBrowser_V2> browser_;
  bool started_ = false;  // Authorize ran once

 private:
  RedirectListener::Answer HandleRedirectRequest(const RedirectListener::Pairs &pairs);
  void AuthorizeWorker(IAuthCallback_V1 *callback);
  // The POST of a token request with the library's failure lines; true for a
  // status 200-299, with the body in *body.
  bool PostTokenRequest(const char *operation, const std::string &address,
                        const std::string &json, bool withHeaders, std::string *body);
  // Stores "expires_in" from the answer when present.
  void StoreExpiry(const class JsonObject &answer);

  Clock clock_;
  int firstPort_ = RedirectListener::kFirstPort;
  int lastPort_ = RedirectListener::kLastPort;
  bool redirectTaken_ = false;  // listener thread only
};
