// The profile list keeps one order, the order the profiles were made in,
// across sign-outs and sign-ins, even from a server that lists them in
// another order each time.
#include <QLabel>
#include <QSettings>
#include <QTreeWidget>

#include "account/remembered_login.h"
#include "tests/engine/local_tree.h"
#include "tests/mainwindow/window_fixture.h"
#include "ui/mainwindow/profile_roles.h"

namespace {

class ProfileOrder : public WindowTest {
 protected:
  void TearDown() override {
    RemoveRememberedLogin();
    WindowTest::TearDown();
  }
  std::string Profile(const std::string &name) {
    MakeFolder(dir / (name + "-src"));
    const std::string guid = AddProfile(LocalProfile(name, dir / (name + "-src"), dir / (name + "-dst")));
    names[guid] = name;
    return guid;
  }
  // The names of the rows, top to bottom.
  std::vector<std::string> Rows() {
    std::vector<std::string> rows;
    QTreeWidget *tree = window->Form().syncobj;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
      rows.push_back(names[tree->topLevelItem(i)->data(0, ProfileGuidRole).toString().toStdString()]);
    return rows;
  }
  bool SignedInWithRows(size_t count) {
    return !window->GetCore()->GetToken().empty() && window->Form().syncobj->topLevelItemCount() == int(count);
  }
  std::map<std::string, std::string> names;
};

TEST_F(ProfileOrder, TheListKeepsTheOrderTheProfilesWereMadeInAcrossSignIns) {
  MakeWindow();
  for (const char *name : {"Photos", "Documents", "Partial", "Many"}) Profile(name);
  server.RotateListings(true);
  const std::vector<std::string> made = {"Photos", "Documents", "Partial", "Many"};
  // Signed in with the remembered sign-in, then signed out and in again
  // (the account site signs in by itself) twice.
  KvCore *core = window->GetCore();
  core->SetToken("test-token");
  ASSERT_TRUE(SaveRememberedLogin(core->EncryptLogin()));
  core->SetToken("");
  window->ShowOnStart(false);
  ASSERT_TRUE(ProcessUntil([&] { return SignedInWithRows(4); }));
  EXPECT_EQ(Rows(), made);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const size_t logins = site.LoginRequests().size();
    window->OnLogoutLink();
    ASSERT_TRUE(ProcessUntil([&] { return site.LoginRequests().size() > logins && SignedInWithRows(4); }));
    EXPECT_EQ(Rows(), made);
  }
  // A profile made since comes last.
  const std::string added = Profile("Added");
  window->LoadSyncs(false);
  std::vector<std::string> withAdded = made;
  withAdded.push_back("Added");
  EXPECT_EQ(Rows(), withAdded);
}

}  // namespace
