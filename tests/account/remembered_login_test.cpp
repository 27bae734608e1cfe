/*
 * Tests the remembered sign-in. The client encrypts its token into upper-case hex that is bound to
 * a device id taken from the disk serial. A client with the same serial decrypts it, while another
 * serial or malformed text gives an empty token. The storage tests check that the settings file
 * holding the login ends up at mode 0600 whether it existed before or is new, and that other
 * settings survive.
 */
#include <sys/stat.h>

#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include <fstream>

#include "account/remembered_login.h"
#include "tests/account/account_fixture.h"

namespace {

class RememberedLoginTest : public AccountFixture {
 protected:
  // Sets a fixed disk serial and computes the device id before encrypting, since decryption only
  // works under the same id; returns the hex text.
  std::string SignedInOn(KvCore &client, const char *serial) {
    client.SetDiskSerialProvider([serial] { return std::string(serial); });
    client.GetDeviceId();
    return client.EncryptLogin();
  }
  // Returns only the permission bits, or 0 when stat fails, so a missing file never compares equal
  // to 0600.
  static mode_t Mode(const QString &file) {
    struct stat info {};
    if (stat(QFile::encodeName(file).constData(), &info) != 0) return 0;
    return info.st_mode & 0777;
  }
};

TEST_F(RememberedLoginTest, RoundTripsUnderTheSameDeviceId) {
  core.SetToken("9944b09199c62bcf9418ad846dd0e4bbdfc6ee4b");
  const std::string login = SignedInOn(core, "WD-1");
  ASSERT_FALSE(login.empty());
  EXPECT_EQ(login.find_first_not_of("0123456789ABCDEF"), std::string::npos) << "upper-case hex";
  // The cipher text must not contain the token's plain prefix.
  EXPECT_EQ(login.find("9944b"), std::string::npos);

  KvCore nextRun("Quillfern");
  nextRun.SetDiskSerialProvider([] { return std::string("WD-1"); });
  nextRun.GetDeviceId();
  EXPECT_EQ(nextRun.DecryptLogin(login), "9944b09199c62bcf9418ad846dd0e4bbdfc6ee4b");
}

TEST_F(RememberedLoginTest, FailsCleanlyUnderAnotherDeviceId) {
  core.SetToken("9944b09199c62bcf9418ad846dd0e4bbdfc6ee4b");
  const std::string login = SignedInOn(core, "WD-1");
  KvCore otherDisk("Quillfern");
  otherDisk.SetDiskSerialProvider([] { return std::string("WD-2"); });
  otherDisk.GetDeviceId();
  EXPECT_EQ(otherDisk.DecryptLogin(login), "") << "noise never becomes a token";
}

TEST_F(RememberedLoginTest, BadTextsGiveAnEmptyToken) {
  core.SetToken("tok");
  SignedInOn(core, "WD-1");
  for (const char *text : {"", "XYZ", "ABC", "41 42", "0g", "zz"})
    EXPECT_EQ(core.DecryptLogin(text), "") << text;
  EXPECT_EQ(core.DecryptLogin("00112233445566778899AABBCCDDEEFF"), "")
      << "hex that is no cipher text of ours";
}

TEST_F(RememberedLoginTest, SignedOutEncryptsToNothing) {
  EXPECT_EQ(SignedInOn(core, "WD-1"), "");
}

TEST_F(RememberedLoginTest, StoredInAFileOnlyTheUserCanRead) {
  const QString file = QSettings().fileName();
  // Another part of the program may have made the file before, readable by all.
  QDir().mkpath(QFileInfo(file).absolutePath());
  std::ofstream(file.toStdString()) << "[settings]\nloglevel=1\n";
  // Forces a world-readable mode, so the save must tighten an existing file and not only create
  // new ones private.
  chmod(QFile::encodeName(file).constData(), 0644);

  ASSERT_TRUE(SaveRememberedLogin("ABCDEF0123"));
  EXPECT_EQ(Mode(file), 0600u);
  EXPECT_TRUE(HasRememberedLogin());
  EXPECT_EQ(LoadRememberedLogin(), "ABCDEF0123");
  EXPECT_EQ(QSettings().value("settings/loglevel").toInt(), 1) << "other settings stay";

  ASSERT_TRUE(SaveRememberedLogin("0123"));
  EXPECT_EQ(Mode(file), 0600u) << "a rewrite keeps the mode";

  RemoveRememberedLogin();
  EXPECT_FALSE(HasRememberedLogin());
  EXPECT_EQ(LoadRememberedLogin(), "");
}

TEST_F(RememberedLoginTest, NewSettingsFileIsCreatedPrivate) {
  const QString file = QSettings().fileName();
  ASSERT_FALSE(QFileInfo::exists(file));
  ASSERT_TRUE(SaveRememberedLogin("AB"));
  EXPECT_EQ(Mode(file), 0600u);
}

}  // namespace
