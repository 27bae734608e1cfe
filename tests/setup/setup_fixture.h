#pragma once
// A signed-in main window whose plug-in folder holds pebblefold, ftp and the
// memstore alias ("fennick_cloud_storage", shown as a cloud drive), with the
// add-sync dialog opened through the window's own command, and helpers that
// drive the dialog's sides and trees.
#include <QString>

#include <string>

#include "setup/add_sync.h"
#include "tests/kit/memstore/memstore_control.h"
#include "tests/kit/modal_script.h"
#include "tests/mainwindow/window_fixture.h"

class QComboBox;
class QTreeWidget;

// The alias's protocol id text and display name.
extern const char *const kAliasIds;
// The environment switches of the alias (sign-in kind, field list, no object),
// cleared around every test.
constexpr const char *kAliasKnobs[] = {"QF_ALIAS_AUTH_TYPE", "QF_ALIAS_AUTH_FIELDS", "QF_ALIAS_NO_OBJECT"};

class SetupTest : public WindowTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The dialog the window's add-sync command opened.
  AddSyncV2 *OpenAddSync();
  // Chooses the storage of `ids` in a list; false when it is not listed.
  bool Choose(QComboBox *list, const std::string &ids);
  // Waits until the side's tree shows its top-level item and the busy
  // indicator is hidden again.
  bool WaitConnected(AddSyncV2 *dialog, QTreeWidget *tree);
  // Expands the tree from its top item down to the folder whose id is
  // `id`, choosing at each level the child that holds it, and selects it.
  QTreeWidgetItem *Reveal(QTreeWidget *tree, const std::string &id);
  // Waits until the add-sync dialog closed; its result.
  int WaitClosed(AddSyncV2 *dialog);

  TempDir plugins;
  memstore::Control store{"default"};
  ModalScript modal;
};

// Children of an item, by text, in tree order.
QStringList ChildTexts(QTreeWidgetItem *item);
