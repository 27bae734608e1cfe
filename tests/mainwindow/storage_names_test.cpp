// The storages are listed under this product's own names: the pellmoor
// storage is "Pellmoor" in the add-sync dialog's lists, and no list entry
// carries a real cloud service's name.
#include <QComboBox>

#include "core/plugins/protocol.h"
#include "setup/add_sync.h"
#include "tests/mainwindow/window_fixture.h"

namespace {

TEST_F(WindowTest, StoragesAreListedUnderTheProductsOwnNames) {
  MakeWindow();
  SignIn();
  Protocol *pellmoor = window->FindProtocol("pellmoor");
  ASSERT_NE(pellmoor, nullptr) << "libpellmoor.so not loaded from " << BinFolder().toStdString();
  EXPECT_EQ(pellmoor->GetName(), "Pellmoor");

  window->OnAddSync();
  const QList<AddSyncV2 *> dialogs = window->findChildren<AddSyncV2 *>();
  ASSERT_FALSE(dialogs.isEmpty());
  for (QComboBox *list : {dialogs.last()->Form().ctlSourceProtocol, dialogs.last()->Form().ctlTargetProtocol}) {
    QStringList names;
    for (int i = 0; i < list->count(); ++i) names << list->itemText(i);
    EXPECT_TRUE(names.contains("Pellmoor")) << names.join(", ").toStdString();
    for (const char *service : {"Amazon", "Google", "Dropbox", "OneDrive", "Microsoft", "iCloud"})
      EXPECT_FALSE(names.join(" ").contains(service, Qt::CaseInsensitive)) << service;
  }
  dialogs.last()->reject();
}

}  // namespace
