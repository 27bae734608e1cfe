// The profile commands of the toolbar act only on a selection the user sees:
// on the "Sync History" tab, however it was opened, Remove, Sync Now and Sync
// Config are disabled, and back on "Profiles" they follow the selection.
#include <QTabBar>
#include <QTest>
#include <QToolButton>

#include "tests/engine/local_tree.h"
#include "tests/mainwindow/box_script.h"
#include "tests/mainwindow/window_fixture.h"

namespace {

class ToolbarView : public WindowTest {
 protected:
  std::string Profile(const std::string &name) {
    MakeFolder(dir / (name + "-src"));
    return AddProfile(LocalProfile(name, dir / (name + "-src"), dir / (name + "-dst")));
  }
  // A click on a tab of the main tabs, as the user makes it.
  void ClickTab(int index) {
    QTabBar *tabs = window->Form().ctlMain->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(index).center());
    QCoreApplication::processEvents();
  }
  std::vector<bool> CommandsEnabled() {
    auto &ui = window->Form();
    return {ui.btnRemoveSync->isEnabled(), ui.btnSyncNow->isEnabled(), ui.btnSyncConfig->isEnabled()};
  }
};

TEST_F(ToolbarView, TheHistoryTabDisablesTheProfileCommands) {
  MakeWindow();
  Profile("Photos");
  const std::string partial = Profile("Partial");
  SignIn();
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  auto &ui = window->Form();
  Select({partial});
  EXPECT_EQ(CommandsEnabled(), std::vector<bool>({true, true, true}));

  ClickTab(1);
  ASSERT_EQ(ui.ctlMain->currentIndex(), 1);
  EXPECT_TRUE(ui.btnViewHistory->isChecked());
  EXPECT_EQ(CommandsEnabled(), std::vector<bool>({false, false, false}));
  // A press on Remove there asks nothing and removes nothing.
  BoxScript boxes({QMessageBox::Yes});
  QTest::mouseClick(ui.btnRemoveSync, Qt::LeftButton);
  QCoreApplication::processEvents();
  EXPECT_EQ(boxes.Count(), 0u);
  EXPECT_EQ(server.Items().size(), 2u);
  EXPECT_NE(Row(partial), nullptr);

  ClickTab(0);
  ASSERT_EQ(ui.ctlMain->currentIndex(), 0);
  EXPECT_FALSE(ui.btnViewHistory->isChecked());
  EXPECT_EQ(CommandsEnabled(), std::vector<bool>({true, true, true}));
}

}  // namespace
