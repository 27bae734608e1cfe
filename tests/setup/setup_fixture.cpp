/*
 * Builds the environment every SetupTest runs in, then gives helpers that drive the add-sync
 * dialog. SetUp links the three plug-in libraries into the test's own plug-in folder, clears the
 * alias knobs and resets the memstore. It then builds the window on that folder, signs in, and
 * waits for the global thread pool to finish. A test opens the dialog through the window's command
 * and picks a storage by its protocol id text. It waits until that side's tree shows its top item
 * with the busy indicator hidden, and Reveal then walks the tree down to one folder and selects
 * it.
 */
#include "tests/setup/setup_fixture.h"

#include <QComboBox>
#include <QThreadPool>
#include <QTreeWidget>

#include <cstdlib>
#include <unistd.h>

#include "ui/widgets/busy_indicator.h"

// Choose compares this text against GetSupportProtocols of each listed plug-in.
const char *const kAliasIds = "fennick_cloud_storage";

void SetupTest::SetUp() {
  for (const char *path : {QF_PEBBLEFOLD_PATH, QF_FTP_PATH, QF_MEMSTORE_ALIAS_PATH}) {
    // The link takes the file name after the last '/', so "/build/lib/libftp.so" gives
    // "libftp.so". A path with no '/' makes rfind return npos, and npos + 1 wraps to 0, so the
    // whole path becomes the name.
    const std::string name = std::string(path).substr(std::string(path).rfind('/') + 1);
    // symlink fails when the name already exists, so two paths sharing a file name would stop
    // SetUp here.
    ASSERT_EQ(symlink(path, (plugins / name).c_str()), 0) << path;
  }
  // Cleared before the window is built so the alias starts from its plain behaviour; TearDown
  // clears them again after the test.
  for (const char *knob : kAliasKnobs) unsetenv(knob);
  store.Reset();
  MakeWindow(QString::fromStdString(plugins.path()));
  SignIn();
  // The tests switch the alias plug-in's knobs with setenv, which must not
  // race the window's background work (its version check reads the
  // environment through libcurl): let that work end first.
  QThreadPool::globalInstance()->waitForDone();
}

void SetupTest::TearDown() {
  for (const char *knob : kAliasKnobs) unsetenv(knob);
  WindowTest::TearDown();
}

AddSyncV2 *SetupTest::OpenAddSync() {
  window->OnAddSync();
  // Gives null when the command opened no dialog; otherwise the last AddSyncV2 that findChildren
  // returns.
  const QList<AddSyncV2 *> dialogs = window->findChildren<AddSyncV2 *>();
  return dialogs.isEmpty() ? nullptr : dialogs.last();
}

bool SetupTest::Choose(QComboBox *list, const std::string &ids) {
  for (int i = 0; i < list->count(); ++i) {
    // Each list item carries its plug-in as a Protocol pointer under Qt::UserRole; items without
    // one are passed over.
    auto *plugin = list->itemData(i, Qt::UserRole).value<Protocol *>();
    if (plugin && plugin->GetSupportProtocols().toStdString() == ids) {
      list->setCurrentIndex(i);
      return true;
    }
  }
  return false;
}

bool SetupTest::WaitConnected(AddSyncV2 *dialog, QTreeWidget *tree) {
  return ProcessUntil(
      [&] { return tree->topLevelItemCount() == 1 && dialog->Form().ctlBusy->isHidden(); }, 30);
}

QTreeWidgetItem *SetupTest::Reveal(QTreeWidget *tree, const std::string &id) {
  // The walk starts at the first top-level item and goes down one level per loop.
  QTreeWidgetItem *at = tree->topLevelItem(0);
  while (at) {
    at->setExpanded(true);
    // Expanding may start a listing of the item's children; processing events lets them arrive
    // before they are read below.
    QCoreApplication::processEvents();
    if (at->data(0, kFolderIdRole).toString().toStdString() == id) break;
    QTreeWidgetItem *next = nullptr;
    size_t best = 0;
    for (int i = 0; i < at->childCount(); ++i) {
      const std::string child = at->child(i)->data(0, kFolderIdRole).toString().toStdString();
      // A child holds `id` when it is `id` itself, when it is "/", or when `id` starts with it
      // followed by '/'. For id "/d/base", child "/d" holds it, but child "/d/ba" does not because
      // the next character is 's'.
      const bool holds = child == id || child == "/" ||
                         (id.rfind(child, 0) == 0 && id.size() > child.size() && id[child.size()] == '/');
      // The >= test makes the longest holder win, so "/" (length 1) loses to any longer match;
      // among equal lengths the later child wins.
      if (holds && child.size() >= best) {
        best = child.size();
        next = at->child(i);
      }
    }
    // No child leads toward `id`: null is returned and the selection is left as it was.
    if (!next) return nullptr;
    at = next;
  }
  if (at) {
    // Only the found item ends up selected, which the dialog's folder commands then act on.
    tree->clearSelection();
    at->setSelected(true);
  }
  return at;
}

int SetupTest::WaitClosed(AddSyncV2 *dialog) {
  // The result is read whether or not the dialog closed before ProcessUntil gave up.
  ProcessUntil([&] { return !dialog->isVisible(); }, 30);
  return dialog->result();
}

QStringList ChildTexts(QTreeWidgetItem *item) {
  QStringList texts;
  // A null item gives an empty list.
  for (int i = 0; item && i < item->childCount(); ++i) texts << item->child(i)->text(0);
  return texts;
}
