#pragma once
// The vessora account service, added to a FakeAccountServer: three GETs that
// each want "Authorization: Bearer <access token>":
//   /1.0/account/credentials  {"endpoint", "token", "expires"}  the store
//   /1.0/account              {"firstname", "lastname", "email"}
//   /1.0/account/usage        {"quota", "used"}
// "endpoint" names a real Swift store or a FakeSwift. Each call can
// misbehave on demand like the account server's own (a status, a refused
// token, a dropped connection, a body that is no JSON), or answer a body or
// a whole reply of the test's own.
//
//   FakeAccountServer server;
//   FakeVessoraAccount vessora(server);
//   vessora.SetEndpoint(swift.StorageUrl(), swift.Token());
//   ... QF_CLOUD_ENDPOINTS={"vessora.account": server.BaseUrl()} ...
//
// Thread-safe; answers are made on the server's thread.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tests/kit/fakeaccount/fake_account_server.h"

class FakeVessoraAccount {
 public:
  enum class Call { Credentials, Account, Usage };

  // Adds the routes to the server (which must outlive this object's use).
  explicit FakeVessoraAccount(FakeAccountServer &server);

  // The access token the service accepts ("vessora-access-token" at start).
  void SetAccessToken(const std::string &token);
  // The store the credentials name.
  void SetEndpoint(const std::string &storageUrl, const std::string &storeToken);
  void SetOwner(const std::string &first, const std::string &last, const std::string &email);
  void SetUsage(int64_t quota, int64_t used);
  // This exact body (status 200) for the call from now on; "" ends it.
  void SetBody(Call call, const std::string &body);
  // The next `times` calls of that kind fail as scripted.
  void Fail(Call call, const FakeAccountServer::Failure &failure, int times = 1);
  // The next `times` calls of that kind get this reply as it stands (a body
  // cut short, one without a length, ...).
  void Reply(Call call, const FakeReply &reply, int times = 1);

  std::vector<FakeRequest> Requests(Call call) const;
  // The document of the account service's usual answer to `call`.
  std::string Document(Call call) const;

 private:
  FakeReply Answer(Call call, const FakeRequest &request);

  FakeAccountServer &server_;
  mutable std::mutex mutex_;
  std::string accessToken_ = "vessora-access-token";
  std::string endpoint_;
  std::string storeToken_;
  std::string first_ = "Ada", last_ = "Lovelace", email_ = "ada@example.com";
  int64_t quota_ = 5368709120, used_ = 1073741824;
  std::map<Call, std::string> bodies_;
  std::map<Call, std::pair<FakeAccountServer::Failure, int>> failures_;
  std::map<Call, std::pair<FakeReply, int>> replies_;
};
