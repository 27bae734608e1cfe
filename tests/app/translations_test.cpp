// Catalogues: the ones present are loaded, the stored language is installed,
// a language without a catalogue installs none.
#include <QDir>
#include <QSettings>
#include <QWidget>
#include <gtest/gtest.h>

#include "core/app/kv_application.h"
#include "tests/app/app_test_env.h"
#include "tests/kit/test_catalogue.h"

namespace {

KvApplication *App() { return qobject_cast<KvApplication *>(QCoreApplication::instance()); }

TEST(Translations, LoadsPresentCataloguesAndInstallsTheStoredLanguage) {
  TempDir folder;
  for (const char *name : {"quillfern_de.qm", "quillfern_fi.qm", "quillfern_xx.qm", "qt_de.qm"})
    ASSERT_TRUE(WriteTestCatalogue(folder / name));
  QSettings().setValue("settings/locale", static_cast<int>(QLocale::German));
  App()->SetTranslationsFolder(QString::fromStdString(folder.path()));
  App()->LoadTranslations();

  EXPECT_EQ(App()->GetTranslators().keys(), (QStringList{"de", "fi"}));
  EXPECT_TRUE(App()->HasLanguage("de"));
  EXPECT_FALSE(App()->HasLanguage("en"));
  EXPECT_EQ(App()->GetLanguage(), "de");

  LanguageWatcher window;
  App()->SetLanguage(QLocale::Finnish);
  EXPECT_EQ(App()->GetLanguage(), "fi");
  EXPECT_TRUE(ProcessUntil([&] { return window.changes > 0; }));

  // French has no catalogue: nothing of the program is installed any more.
  App()->SetLanguage(QLocale::French);
  EXPECT_EQ(App()->GetLanguage(), "");

  // A stored value that is no language number counts as 0 and installs nothing.
  QSettings().setValue("settings/locale", "not a number");
  App()->LoadTranslations();
  EXPECT_EQ(App()->GetLanguage(), "");
  QSettings().remove("settings/locale");
}

}  // namespace
