// "Create New Folder" in the add-sync dialog on real local folders: a name
// that is not one folder's, or a folder the storage refuses, makes nothing
// and says why; a good name makes the folder and shows it in the tree.
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "tests/engine/local_tree.h"
#include "tests/setup/setup_fixture.h"

namespace {

struct NameCase {
  const char *name;
  const char *why;      // part of the box's informative text; nullptr: no box
  const char *created;  // the folder made below "base" (relative to dir), or nullptr
};

TEST_F(SetupTest, CreateNewFolderSaysWhyItMadeNothing) {
  MakeFolder(dir / "base");
  WriteFile(dir / "base/taken", "a file");
  AddSyncV2 *dialog = OpenAddSync();
  ASSERT_NE(dialog, nullptr);
  AddSyncForm &f = dialog->Form();
  ASSERT_TRUE(Choose(f.ctlSourceProtocol, "pebblefold"));
  ASSERT_TRUE(WaitConnected(dialog, f.ctlSourceFolder));

  const NameCase cases[] = {
      {"../escaped", "cannot contain \"/\"", nullptr},
      {"a/b", "cannot contain \"/\"", nullptr},
      {"..", "\"..\"", nullptr},
      {".", "\".\"", nullptr},
      {"", "cannot be empty", nullptr},
      {"taken", "exists", nullptr},  // the storage's own reason
      {"fine", nullptr, "base/fine"},
  };
  for (const NameCase &c : cases) {
    SCOPED_TRACE(c.name);
    QTreeWidgetItem *base = Reveal(f.ctlSourceFolder, dir / "base");
    ASSERT_NE(base, nullptr);
    ASSERT_TRUE(f.btnCreateFolderSource->isEnabled());
    const size_t boxesBefore = modal.Count();
    modal.OnDialog([&c](QDialog *ask) {
      ask->findChild<QLineEdit *>()->setText(QString::fromUtf8(c.name));
      ask->accept();
    });
    f.btnCreateFolderSource->click();
    if (c.why) {
      ASSERT_EQ(modal.Count(), boxesBefore + 1);
      const SeenBox &box = modal.Seen().back();
      EXPECT_EQ(box.text, QString("Folder \"%1\" was not created.").arg(QString::fromUtf8(c.name)));
      EXPECT_TRUE(box.informative.contains(c.why)) << box.informative.toStdString();
    } else {
      EXPECT_EQ(modal.Count(), boxesBefore);
    }
    if (c.created) {
      EXPECT_TRUE(QFileInfo(QString::fromStdString(dir / c.created)).isDir());
      EXPECT_TRUE(ChildTexts(base).contains(QFileInfo(c.created).fileName()));
    }
  }
  // Nothing was made outside "base", and "base" holds only the file and "fine".
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(dir / "escaped")));
  EXPECT_EQ(QDir(QString::fromStdString(dir / "base")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
            QStringList({"fine", "taken"}));
}

}  // namespace
