/*
 * Tests how KvCore derives a device id. With a disk serial, the id is the trimmed serial encrypted
 * under a hash of the device key and hex-encoded in upper case. Without one, the fixture's
 * default, the client fetches an installation guid from the server once and stores it encrypted
 * under one of its hardware keys, in machine-wide settings or in user settings when those cannot
 * be written. NextRun builds a second client on the same server and settings to stand for a
 * restart, which must read the stored value back.
 */
#include <sys/stat.h>

#include <QCryptographicHash>
#include <QSettings>
#include <QUuid>

#include <fstream>

#include "account/device_settings.h"
#include "account/system_info.h"
#include "common/string_cipher.h"
#include "tests/account/account_fixture.h"

namespace {

using Call = FakeAccountServer::Call;
using Failure = FakeAccountServer::Failure;

// Keccak-256 of the text, used to rebuild the keys the client encrypts with.
QByteArray Keccak(const std::string &text) {
  return QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Keccak_256);
}

// A loopback entry and one address listed twice, so only two distinct hardware keys remain.
std::vector<NetworkAdapter> TwoAdapters() {
  return {{"00:00:00:00:00:00", true},
          {"52:54:00:12:34:56", false},
          {"52:54:00:12:34:56", false},
          {"52:54:00:AB:CD:EF", false}};
}

class DeviceIdentityTest : public AccountFixture {
 protected:
  DeviceIdentityTest() { Prepare(core); }
  // No disk serial: the identity comes from the stored installation id.
  void Prepare(KvCore &client, AdapterProvider adapters = TwoAdapters) {
    client.SetDiskSerialProvider([] { return std::string(); });
    client.SetAdapterProvider(adapters);
  }
  std::string NextRun(AdapterProvider adapters = TwoAdapters) {
    KvCore fresh("Quillfern");
    Wire(fresh);
    Prepare(fresh, adapters);
    return fresh.GetDeviceId();
  }
  // The uid value the client stored under the given scope; empty when none.
  QString StoredUid(QSettings::Scope scope) {
    return QSettings(QSettings::NativeFormat, scope, "Tarvok Inc", "KvCore").value("uid").toString();
  }
};

TEST_F(DeviceIdentityTest, HardwareKeysSkipLoopbackAndRepeats) {
  // Each key is host name, OS type and adapter address joined by underscores, in the adapters'
  // order.
  const std::string prefix = GetHostName() + "_" + GetOsType() + "_";
  EXPECT_EQ(core.GetHardwareKeys(),
            (std::deque<std::string>{prefix + "52:54:00:12:34:56", prefix + "52:54:00:AB:CD:EF"}));
}

TEST_F(DeviceIdentityTest, SerialGivesTheEncryptedIdAndBlanksDoNotMatter) {
  KvCore bare("Quillfern"), padded("Quillfern");
  bare.SetDiskSerialProvider([] { return std::string("WD-123"); });
  padded.SetDiskSerialProvider([] { return std::string("  WD-123 \n"); });
  const std::string id = bare.GetDeviceId();
  EXPECT_EQ(id, padded.GetDeviceId());
  // The expected id rebuilt by hand: the bare serial encrypted under the hash of the built-in
  // device key, then hex in upper case.
  const QByteArray key = Keccak("6F3A9C2E-41D7-4B8A-9E05-C3D1F7A28B64");
  EXPECT_EQ(id, QByteArray::fromStdString(EncryptString(key.constData(), key.size(), "WD-123"))
                    .toHex()
                    .toUpper()
                    .toStdString());
  EXPECT_EQ(server.Requests().size(), 0u) << "a serial needs no installation id";
}

TEST_F(DeviceIdentityTest, DeviceKeyComesFromTheSettingsWithTheBuiltInDefault) {
  core.SetDiskSerialProvider([] { return std::string("WD-123"); });
  const std::string builtIn = core.GetDeviceId();
  auto idUnderKey = [](const char *key) {
    // A fresh client is made after each write, so it reads the new DeviceKey; the built-in key's
    // value gives the same id and another value a different one.
    OpenDeviceSettings()->setValue("DeviceKey", key);
    KvCore client("Quillfern");
    client.SetDiskSerialProvider([] { return std::string("WD-123"); });
    return client.GetDeviceId();
  };
  EXPECT_EQ(idUnderKey("6F3A9C2E-41D7-4B8A-9E05-C3D1F7A28B64"), builtIn);
  EXPECT_NE(idUnderKey("00000000-1111-2222-3333-444444444444"), builtIn);
}

TEST_F(DeviceIdentityTest, StableAcrossTwoRunsWithAFreshStore) {
  // The server's text is not QUuid's form: upper case and without braces.
  server.SetGuid("8D1A6C4E-3B2F-4A59-9E7D-0C5B1A2F3E4D");
  const std::string first = core.GetDeviceId();
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(core.GetDeviceId(), first);
  EXPECT_EQ(server.Requests(Call::Guid).size(), 1u) << "kept for the life of the client";

  // The stored id decrypts under one of the hardware keys to the normalised guid.
  const std::string stored = StoredUid(QSettings::SystemScope).toStdString();
  ASSERT_FALSE(stored.empty());
  int matches = 0;
  // Exactly one of the two hardware keys must decrypt the stored text; the decrypted text is
  // compared up to its first NUL.
  for (const std::string &key : core.GetHardwareKeys()) {
    const QByteArray k = Keccak(key);
    if (std::string(DecryptString(k.constData(), k.size(), stored).c_str()) ==
        "{8d1a6c4e-3b2f-4a59-9e7d-0c5b1a2f3e4d}")
      ++matches;
  }
  EXPECT_EQ(matches, 1);

  EXPECT_EQ(NextRun(), first);
  EXPECT_EQ(server.Requests(Call::Guid).size(), 1u) << "the second run reads the stored id";
  EXPECT_EQ(StoredUid(QSettings::SystemScope).toStdString(), stored) << "never rewritten";
}

TEST_F(DeviceIdentityTest, UserScopeWhenTheMachineWideOneCannotBeWritten) {
  // A machine-wide folder below a plain file can never be created.
  std::ofstream(settings.Dir() / "blocker") << "x";
  settings.SetSystemPath(settings.Dir() / "blocker/etc");
  const std::string first = core.GetDeviceId();
  ASSERT_FALSE(first.empty());
  // The uid lands in user scope instead, and the next run finds it there.
  EXPECT_FALSE(StoredUid(QSettings::UserScope).isEmpty());
  EXPECT_EQ(NextRun(), first);
}

TEST_F(DeviceIdentityTest, NoAdaptersUsesAnotherKeyInsteadOfDividingByZero) {
  auto none = [] { return std::vector<NetworkAdapter>{{"00:00:00:00:00:00", true}}; };
  Prepare(core, none);
  // Only a loopback adapter is seen, yet an id is still made and kept.
  const std::string first = core.GetDeviceId();
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(NextRun(none), first);
  EXPECT_EQ(NextRun(TwoAdapters), first) << "adapters that come later do not lose the id";
}

TEST_F(DeviceIdentityTest, ChangedAdaptersGiveNoIdAndKeepTheStoredOne) {
  const std::string first = core.GetDeviceId();
  ASSERT_FALSE(first.empty());
  const QString stored = StoredUid(QSettings::SystemScope);
  auto other = [] { return std::vector<NetworkAdapter>{{"02:00:00:00:00:99", false}}; };
  KvCore fresh("Quillfern");
  Wire(fresh);
  Prepare(fresh, other);
  // No stored key matches this adapter, so the stored uid cannot be decrypted: the id is empty and
  // the stored value is left as it was.
  EXPECT_EQ(fresh.GetDeviceId(), "");
  EXPECT_EQ(StoredUid(QSettings::SystemScope), stored);
  // Not kept: once the adapter is back the id is found again.
  fresh.SetAdapterProvider(TwoAdapters);
  EXPECT_EQ(fresh.GetDeviceId(), first);
}

TEST_F(DeviceIdentityTest, NoServerOrNoGuidStoresNothing) {
  // A dropped guid request and then a guid that is not a uuid both give an empty id and store
  // nothing.
  server.Fail(Call::Guid, Failure::Dropped());
  EXPECT_EQ(core.GetDeviceId(), "");
  server.SetGuid("not a uuid");
  EXPECT_EQ(core.GetDeviceId(), "");
  EXPECT_TRUE(StoredUid(QSettings::SystemScope).isEmpty());
  server.SetGuid("8d1a6c4e-3b2f-4a59-9e7d-0c5b1a2f3e4d");
  EXPECT_FALSE(core.GetDeviceId().empty()) << "an empty result is not kept: the next call tries again";
}

}  // namespace
