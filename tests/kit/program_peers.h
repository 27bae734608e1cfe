#pragma once
// The peers of a test program (fake servers, each with a thread of its own,
// and what stands around them), made at first use, shared by every test and
// stopped after the last one, before the program exits:
//
//   struct Peers { FakeOAuthProvider provider; FakeBox service{provider}; };
//   Peers &peers = ProgramPeers<Peers>::Get();
//
// Left running until exit, a server thread goes on serving (closing the
// connections that the plug-ins' pooled handles drop at exit, freeing their
// TLS state) while exit tears down OpenSSL and the libraries under it: the
// test program then dies now and then after "Global test environment
// tear-down". A global test environment ends them in its TearDown instead;
// a later use (another round of --gtest_repeat) makes them anew. As the
// servers are gone before the pooled handles close their connections at exit,
// the program ignores SIGPIPE from then on (a TLS goodbye written to a closed
// connection must not end it). Main thread.
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>

template <typename T>
class ProgramPeers {
 public:
  static T &Get() {
    static Holder *holder = [] {
      signal(SIGPIPE, SIG_IGN);
      auto *made = new Holder;
      ::testing::AddGlobalTestEnvironment(made);  // gtest owns it
      return made;
    }();
    if (!holder->peers) holder->peers = std::make_unique<T>();
    return *holder->peers;
  }

 private:
  struct Holder final : ::testing::Environment {
    std::unique_ptr<T> peers;
    void TearDown() override { peers.reset(); }
  };
};
