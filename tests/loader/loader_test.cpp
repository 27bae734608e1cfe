// The plug-in loader and registry, on fake plug-ins copied into a temporary
// folder and on the real local-folder plug-in beside the program.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLibrary>
#include <QObject>
#include <cstdlib>
#include <memory>

#include "core/plugins/elf_check.h"
#include "core/plugins/program_folder.h"
#include "core/plugins/protocol_display_names.h"
#include "core/plugins/protocol_manager_ext.h"
#include "core/plugins/protocol_registry.h"
#include "tests/kit/memory_logger.h"
#include "tests/kit/temp_dir.h"
#include "tests/loader/qt_app_environment.h"

namespace {

// Registered during static initialization, so gtest sets the environment up before the first test;
// its argument names QGuiApplication as the application class.
const auto *const kQtApp = ::testing::AddGlobalTestEnvironment(new QtAppEnvironment<QGuiApplication>);

// fromStdString reads the bytes as UTF-8.
QString Q(const std::string &s) { return QString::fromStdString(s); }

// Each test gets a fresh folder, logger and registry, so files and log lines never carry over
// between tests.
class LoaderTest : public ::testing::Test {
 protected:
  // Copies the fake built as lib<fake>.so into the folder as `as`.
  void Install(const std::string &fake, const std::string &as) {
    // QF_LOADER_FAKE_DIR is a string literal joined to "/lib" at compile time: fake "fake_dav"
    // gives <fake dir>/libfake_dav.so.
    const QString from = QStringLiteral(QF_LOADER_FAKE_DIR "/lib") + Q(fake) + ".so";
    // QFile::copy fails when the target exists, so each `as` name is used once per test.
    ASSERT_TRUE(QFile::copy(from, Q(dir_ / as))) << fake;
  }
  void WriteText(const std::string &as, const QByteArray &content) {
    QFile file(Q(dir_ / as));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
  }
  // Tests install or write their files first, then scan once and inspect the registry and log_.
  void Scan() { registry_.Scan(Q(dir_.path()), &owner_, &log_); }
  // First log line that contains needle, or "" when none does.
  std::string LineAbout(const std::string &needle) const {
    for (const auto &line : log_.Lines())
      if (line.text.find(needle) != std::string::npos) return line.text;
    return std::string();
  }
  // Level of the first matching line, 0 when none matches; lookup, loaded and failed lines carry
  // 1, 2 and 8 below.
  int LevelOf(const std::string &needle) const {
    for (const auto &line : log_.Lines())
      if (line.text.find(needle) != std::string::npos) return line.level;
    return 0;
  }

  TempDir dir_;
  QObject owner_;  // stands for the main window, the owner of the QLibrary objects
  MemoryLogger log_;
  // Destroyed first, as members go in reverse order; owner_ then deletes its QLibrary children,
  // and dir_ goes last with the copied files.
  ProtocolRegistry registry_;
};

// Resolves a symbol the fake exports beyond the contract from the very library the registry
// loaded, so it reads that loaded copy's state.
template <typename Fn>
Fn Extra(const Protocol *record, const char *name) {
  return reinterpret_cast<Fn>(record->GetLibrary()->resolve(name));
}

// Of the seven files two plug-ins are kept: fake_dav and fake_noauth, found as sftp. The others
// are dropped, quietly or with a failed line as checked at the end.
TEST_F(LoaderTest, KeepsUsablePluginsAndSkipsTheRest) {
  Install("fake_dav", "libfake_dav.so");
  Install("fake_noauth", "libfake_noauth.so");
  Install("fake_noopt", "libfake_noopt.so");
  Install("fake_unknown", "libfake_unknown.so");
  WriteText("libnotes.so", "these are notes, not a library\n");
  QFile dav(QStringLiteral(QF_LOADER_FAKE_DIR "/libfake_dav.so"));
  ASSERT_TRUE(dav.open(QIODevice::ReadOnly));
  WriteText("libcorrupt.so", dav.read(600));  // an ELF header, then nothing
  WriteText("readme.txt", "not even named like a library");
  Scan();

  const auto all = registry_.All();
  EXPECT_EQ(all.size(), 2u);
  Protocol *full = registry_.Find("dav");
  ASSERT_NE(full, nullptr);
  EXPECT_TRUE(full->IsValid());
  EXPECT_EQ(full->GetName(), "WebDAV");
  EXPECT_FALSE(full->GetIcon().isNull());
  EXPECT_EQ(full->GetAuthType(), AUTHTYPE_FORM);
  // Each loaded QLibrary is parented to the owner passed to Scan.
  EXPECT_EQ(full->GetLibrary()->parent(), &owner_);

  // A library without GetAuthType is kept; asking it for the type gives "none".
  Protocol *no_auth = registry_.Find("sftp");
  ASSERT_NE(no_auth, nullptr);
  EXPECT_TRUE(no_auth->IsValid());
  EXPECT_EQ(no_auth->GetAuthType(), AUTHTYPE_NONE);
  EXPECT_EQ(registry_.Find("box"), nullptr);
  EXPECT_EQ(registry_.Find("nosuchstorage"), nullptr);

  // The host's logger was handed over, and the id text given back through FreeP.
  using Bound = ILogger *(*)();
  using Freed = int (*)();
  EXPECT_EQ(Extra<Bound>(full, "FakeBoundLogger")(), &log_);
  // The id text from GetSupportProtocol came back once through FreeP; FakeFreedCount counts only
  // non-null pointers.
  EXPECT_EQ(Extra<Freed>(full, "FakeFreedCount")(), 1);

  const std::string folder = dir_.path();
  EXPECT_EQ(LevelOf("[QUILLFERN ] Protocol lookup : " + folder), 1);
  // A loaded line gives display name, path and id text: WebDAV(<folder>/libfake_dav.so:dav).
  EXPECT_EQ(LineAbout("Protocol loaded : WebDAV("),
            "[QUILLFERN ] Protocol loaded : WebDAV(" + folder + "/libfake_dav.so:dav)");
  EXPECT_EQ(LevelOf("Protocol loaded : WebDAV("), 2);
  // Each refused file leaves a failed line naming its path, ended by a colon.
  for (const char *bad : {"/libnotes.so:", "/libcorrupt.so:"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(LineAbout("[QUILLFERN ] Protocol load failed : " + folder + bad).empty(), false)
        << log_.Text();
    EXPECT_EQ(LevelOf(folder + bad), 8);
  }
  // Plug-ins that are dropped and files not named like libraries leave no line at all.
  for (const char *quiet : {"libfake_noopt", "libfake_unknown", "readme.txt"})
    EXPECT_FALSE(log_.Contains(quiet)) << quiet << "\n" << log_.Text();
}

// A known whole id text gives the name, its first id the icon: "skydrive;skerrow" is named Skerrow
// but drawn with the skydrive icon.
TEST_F(LoaderTest, NamesAndIconsComeFromTheWholeIdTextOrItsFirstKnownId) {
  Install("fake_skerrow", "libskerrow.so");
  Install("fake_ftp", "libftp.so");
  Install("fake_gdrive", "libfennick.so");
  Scan();

  struct Row {
    std::string ids, name, icon;
  } rows[] = {{"skydrive;skerrow", "Skerrow", "skydrive"},
              {"ftp;ftps;ad_ftp", "FTP/FTPS", "ftp"},
              {"gdrive", "Fennick Drive", "gdrive"}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.ids);
    Protocol *record = registry_.Find(row.ids);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->GetSupportProtocols(), Q(row.ids));
    EXPECT_EQ(record->GetName(), Q(row.name));
    // The expected icon comes from the program's Qt resources as <first id>_icon.png.
    const QImage expected(QStringLiteral(":/quillfern/Resources/") + Q(row.icon) + "_icon.png");
    ASSERT_FALSE(expected.isNull());
    const auto format = QImage::Format_ARGB32_Premultiplied;
    // Both sides are converted to one format so that only the pixels are compared.
    EXPECT_TRUE(record->GetIcon().toImage().convertToFormat(format) == expected.convertToFormat(format));
  }
  EXPECT_EQ(registry_.Find("skydrive"), nullptr);  // registered only under the whole text
}

TEST_F(LoaderTest, OfTwoFilesWithEqualIdsTheLaterInNameOrderWins) {
  // Without regard to case "libdup_a" sorts before "libDup_b".
  Install("fake_lantry", "libDup_b.so");
  // Installed in the opposite order, so the winner follows name order, not the order the files
  // were written.
  Install("fake_lantry", "libdup_a.so");
  Scan();
  Protocol *record = registry_.Find("lantry");
  ASSERT_NE(record, nullptr);
  EXPECT_TRUE(record->GetLibrary()->fileName().endsWith(QStringLiteral("/libDup_b.so")))
      << record->GetLibrary()->fileName().toStdString();
  EXPECT_EQ(registry_.All().size(), 1u);
}

// An existing empty folder and a missing one both end in an empty registry without failing.
TEST_F(LoaderTest, AnEmptyOrMissingFolderGivesAnEmptyRegistry) {
  Scan();
  EXPECT_TRUE(registry_.All().empty());
  ProtocolRegistry other;
  other.Scan(Q(dir_ / "missing"), &owner_, &log_);
  EXPECT_TRUE(other.All().empty());
}

// Drives the real local-folder plug-in from QF_BIN_DIR through its whole contract: metadata, an
// object from GetProtocol, and the manager configuration.
TEST(Loader, FindsTheLocalFolderPluginBesideTheProgram) {
  const char *bin = std::getenv("QF_BIN_DIR");
  ASSERT_NE(bin, nullptr);
  QObject owner;
  MemoryLogger log;
  ProtocolRegistry registry;
  registry.Scan(QString::fromUtf8(bin), &owner, &log);
  Protocol *record = registry.Find("pebblefold");
  ASSERT_NE(record, nullptr) << log.Text();
  EXPECT_EQ(record->GetName(), "Local Disk");
  EXPECT_FALSE(record->GetIcon().isNull());
  EXPECT_EQ(record->GetAuthType(), AUTHTYPE_NONE);
  EXPECT_STREQ(record->GetProtocolVersion(), "1.0.0");
  char fields[16];
  unsigned len = sizeof fields;
  // Only the return value 6 is checked; the contents of fields are not.
  EXPECT_EQ(record->GetOptFields(fields, &len), 6);

  ProtocolManagerExt manager;
  IProtocol_V2 *object = nullptr;
  ASSERT_TRUE(record->GetProtocol("", &manager, &object));
  // The object is released through its own Release, never deleted, also when an assertion below
  // returns early.
  std::unique_ptr<IProtocol_V2, void (*)(IProtocol_V2 *)> guard(object,
                                                                [](IProtocol_V2 *p) { p->Release(); });
  EXPECT_EQ(manager.GetName(), "pebblefold.dll_1.0.4.0");
  EXPECT_EQ(object->GetCredential(nullptr, nullptr), 0);
  const std::string conf = manager.ToJson().ToString();
  // Only the presence of a "pid" key in the manager's JSON is checked.
  EXPECT_NE(conf.find("\"pid\""), std::string::npos) << conf;
}

TEST(Loader, ProgramFolderIsTheFolderOfTheRunningProgram) {
  EXPECT_EQ(ProgramFolder(), QCoreApplication::applicationDirPath());
}

// The whole text is tried first, then each id in order. "ftp" alone is unknown though
// "ftp;ftps;ad_ftp" is known, "unknown;box" falls through to Box, and "" or bare separators find
// nothing.
TEST(DisplayNames, WholeTextThenFirstKnownId) {
  struct Row {
    std::string ids;
    bool found;
    const char *name;
  } rows[] = {{"ftp;ftps;ad_ftp", true, "FTP/FTPS"},  {"ftp", false, ""},
              {"skydrive;skerrow", true, "Skerrow"},  {"skerrow;skerrow4b", true, "Skerrow for Business"},
              {"unknown;box", true, "Box"},           {"pebblefold", true, "Local Disk"},
              {"", false, ""},                        {";;", false, ""}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.ids);
    QString name;
    EXPECT_EQ(FindDisplayName(row.ids, &name), row.found);
    if (row.found) {
      EXPECT_EQ(name, QString::fromUtf8(row.name));
    }
  }
  // The table holds 13 entries; adding or removing a name changes this count.
  EXPECT_EQ(ProtocolDisplayNames().size(), 13u);
  // The text before the first ';', or the whole text when there is none.
  EXPECT_EQ(FirstProtocolId("skydrive;skerrow"), "skydrive");
  EXPECT_EQ(FirstProtocolId("dav"), "dav");
}

}  // namespace

namespace {

// Runs IsLoadableLibraryFile on cut copies of a real plug-in. Copies cut inside the header or the
// code are refused, while one without only its last byte, in the section table, still passes.
TEST(LibraryFileCheck, RefusesDamagedFilesBeforeTheDynamicLoaderSeesThem) {
  TempDir dir;
  QFile real(QStringLiteral(QF_LOADER_FAKE_DIR "/libfake_dav.so"));
  ASSERT_TRUE(real.open(QIODevice::ReadOnly));
  const QByteArray bytes = real.readAll();
  struct Row {
    const char *name;
    QByteArray content;
    bool loadable;
  } rows[] = {{"whole", bytes, true},
              {"header only", bytes.left(600), false},
              {"cut inside the code", bytes.left(10000), false},
              {"all but one byte", bytes.left(bytes.size() - 1), true},  // section table only
              {"empty", QByteArray(), false},
              {"text", QByteArray("#!/bin/sh\necho hi\n"), false}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    // Every row rewrites the same file; Truncate clears the previous row's bytes.
    const QString path = QString::fromStdString(dir / "lib.so");
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(row.content);
    out.close();
    QString why;
    EXPECT_EQ(IsLoadableLibraryFile(path, &why), row.loadable) << why.toStdString();
    // why is filled exactly when the file is refused.
    EXPECT_EQ(why.isEmpty(), row.loadable);
  }
}

}  // namespace
