// The host objects handed to GetProtocol.
#include <gtest/gtest.h>

#include <QUuid>
#include <cstring>

#include "contract/host_services.h"
#include "core/plugins/protocol_manager_ext.h"

namespace {

TEST(ProtocolManager, SetNameKeepsTheIdentityAndWritesAFreshUuid) {
  ProtocolManagerExt manager;
  char buf[64];
  std::memset(buf, 'x', sizeof buf);
  int len = 38;
  EXPECT_EQ(manager.SetName("pebblefold.dll_1.0.4.0", buf, &len), 3);
  EXPECT_EQ(buf[0], 'x');
  EXPECT_EQ(len, 38);

  len = 39;
  ASSERT_EQ(manager.SetName("pebblefold.dll_1.0.4.0", buf, &len), 0);
  EXPECT_EQ(len, 39);
  EXPECT_EQ(std::strlen(buf), 38u);
  EXPECT_FALSE(QUuid(QString::fromLatin1(buf)).isNull()) << buf;
  EXPECT_EQ(manager.GetName(), "pebblefold.dll_1.0.4.0");

  char second[39];
  ASSERT_EQ(manager.SetName("ftp.dll_1.0.8.0", second, &len), 0);
  EXPECT_STRNE(buf, second);

  EXPECT_EQ(manager.SetName("webdav.dll_1.0.6.0", nullptr, nullptr), 0);
  EXPECT_EQ(manager.GetName(), "webdav.dll_1.0.6.0");
}

TEST(ProtocolManagerExt, KeepsValuesByKeyAndWritesThemAsJson) {
  ProtocolManagerExt manager;
  char buf[16];
  std::memset(buf, 'x', sizeof buf);
  int len = sizeof buf;
  EXPECT_EQ(manager.GetValue("p", "pid", buf, &len), 1);
  EXPECT_EQ(buf[0], 'x');
  EXPECT_EQ(len, 16);

  EXPECT_EQ(manager.SetValue("ignored", "pid", "first"), 0);
  EXPECT_EQ(manager.SetValue("other", "pid", "second"), 0);  // pid is ignored, the value replaced
  EXPECT_EQ(manager.SetValue("x", "lastchangeid", "42"), 0);
  ASSERT_EQ(manager.GetValue("whatever", "pid", buf, &len), 0);
  EXPECT_STREQ(buf, "second");
  EXPECT_EQ(len, 6);

  len = 6;  // "second" and its zero need 7
  EXPECT_EQ(manager.GetValue("", "pid", buf, &len), 3);

  const JsonObject json = manager.ToJson();
  EXPECT_EQ(json.Get("/pid").AsString(), "second");
  EXPECT_EQ(json.Get("/lastchangeid").AsString(), "42");
  EXPECT_EQ(json.GetMemberNames(), (std::vector<std::string>{"lastchangeid", "pid"}));
}

// The reason of a failed Connect is shown in a box: taken once, masked.
TEST(ProtocolManagerExt, TheLastErrorIsTakenOnceWithoutSecrets) {
  ProtocolManagerExt manager;
  ASSERT_EQ(manager.SetValue("p", kLastErrorKey, "401 Unauthorized: Authorization: Bearer TOK"), 0);
  EXPECT_EQ(manager.TakeLastError(), "401 Unauthorized: Authorization: ***");
  EXPECT_EQ(manager.TakeLastError(), "");
  EXPECT_TRUE(manager.ToJson().GetMemberNames().empty()) << "the reason is no stored value";
}

// A dialog's folder picker lists folders through its side's manager: a
// listing that reports a leftover of an upload leaves no trace in what
// becomes the side's "conf", however often it reports.
TEST(ProtocolManagerExt, ALeftoverReportIsNeverAStoredValue) {
  ProtocolManagerExt manager;
  ASSERT_EQ(manager.SetValue("p", "pid", "{instance}"), 0);
  for (const char *folder : {"/sub", "", "/sub"})
    EXPECT_EQ(manager.SetValue("p", kLeftoverFolderKey, folder), 0);
  // Nor does an upload's note of an attempt cut short.
  EXPECT_EQ(manager.SetValue("p", kLeftoverNoteKey,
                             "{\"folder\":\"/sub\",\"note\":\"cut 0 /sub/.qf-1-2.part\"}"),
            0);
  for (const char *key : {kLeftoverFolderKey, kLeftoverNoteKey}) {
    char buf[16];
    std::memset(buf, 'x', sizeof buf);
    int len = sizeof buf;
    EXPECT_EQ(manager.GetValue("p", key, buf, &len), 1);
    EXPECT_EQ(buf[0], 'x');
  }
  EXPECT_EQ(manager.ToJson().GetMemberNames(), std::vector<std::string>{"pid"});
  EXPECT_EQ(manager.TakeLastError(), "") << "nor is it a reason of a failed Connect";
}

}  // namespace
