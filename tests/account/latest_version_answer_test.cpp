// The latest-version look-up told apart by what it came to: only a version
// answer says whether the running build is the newest; an error status, no
// answer and a body that is no version answer are failures, reported to
// nobody by the client itself.
#include <functional>

#include "tests/account/account_fixture.h"

namespace {

using Call = FakeAccountServer::Call;
using Failure = FakeAccountServer::Failure;
using Outcome = LatestVersionAnswer::Outcome;

class LatestVersionAnswerTest : public AccountFixture {
 protected:
  LatestVersionAnswerTest() {
    server.SetVersionAnswer(R"({"version":"1.1.146","release_note_url":"r","download_url":"d",)"
                            R"("is_beta":false,"force_update":false})");
  }
};

TEST_F(LatestVersionAnswerTest, OutcomesByAnswer) {
  SignIn();  // with a session, a refused answer carries the server's report
  server.SetErrorHeaders("42", "No such product");
  const struct {
    const char *name;
    std::function<void()> arrange;
    Outcome outcome;
    long status;
    const char *report;  // part of the server's report; "" for none
  } cases[] = {
      {"newer", [&] { server.SetLatestAnswer(R"({"version":"1.2.0","download_url":"https://d/","build":3,)"
                                             R"("release_note_url":""})"); },
       Outcome::Offer, 0, ""},
      {"the running one", [&] { server.SetLatestAnswer(R"({"version":"1.1.146","download_url":"","build":1})"); },
       Outcome::UpToDate, 0, ""},
      {"404", [&] { server.Fail(Call::LatestVersion, Failure::WithStatus(404)); }, Outcome::Refused, 404,
       "Error code : 42<br/>Description : No such product"},
      {"500", [&] { server.Fail(Call::LatestVersion, Failure::WithStatus(500)); }, Outcome::Refused, 500,
       "Error code : 42"},
      {"dropped", [&] { server.Fail(Call::LatestVersion, Failure::Dropped()); }, Outcome::Unreachable, 0, ""},
      {"not json", [&] { server.Fail(Call::LatestVersion, Failure::BadBody()); }, Outcome::Unreadable, 0, ""},
      {"json without the version members", [&] { server.SetLatestAnswer(R"({"detail":"maintenance"})"); },
       Outcome::Unreadable, 0, ""},
      {"newer without release notes", [&] { server.SetLatestAnswer(R"({"version":"2.0.0","download_url":"","build":1})"); },
       Outcome::Unreadable, 0, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    const LatestVersionAnswer answer = core.AskLatestVersion(false);
    EXPECT_EQ(static_cast<int>(answer.outcome), static_cast<int>(c.outcome));
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.offer.version.isEmpty(), c.outcome != Outcome::Offer);
    EXPECT_TRUE(answer.serverError.contains(c.report)) << answer.serverError.toStdString();
    EXPECT_EQ(answer.serverError.isEmpty(), c.outcome != Outcome::Refused);
    EXPECT_TRUE(Shown().isEmpty()) << "the caller decides what the user sees";
  }
}

}  // namespace
