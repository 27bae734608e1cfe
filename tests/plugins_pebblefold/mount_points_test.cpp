// Which mounted file systems the root of the computer shows.
#include <gtest/gtest.h>

#include "plugins/pebblefold/local_ids.h"
#include "plugins/pebblefold/mount_points.h"

namespace {

// Pseudo file systems (proc, sysfs, tmpfs, devpts, cgroup2) are dropped, the repeated /home
// appears once, malformed and relative lines are skipped, and an escaped mount point comes back
// with a space, in table order.
TEST(MountPoints, KeepsRealFileSystemsOnceAndDecodesEscapes) {
  const std::string table =
      "/dev/vda1 / ext4 rw,relatime 0 0\n"
      "proc /proc proc rw,nosuid 0 0\n"
      "sysfs /sys sysfs rw 0 0\n"
      "tmpfs /run tmpfs rw 0 0\n"
      "devpts /dev/pts devpts rw 0 0\n"
      "cgroup2 /sys/fs/cgroup cgroup2 rw 0 0\n"
      "/dev/sdb1 /media/My\\040Disk vfat rw 0 0\n"
      "/dev/sdc1 /home xfs rw 0 0\n"
      "/dev/sdc1 /home xfs rw 0 0\n"
      "garbage-line\n"
      "\n"
      "/dev/sdd1 relative ext4 rw 0 0\n"
      "server:/export /mnt/nfs nfs4 rw 0 0\n";
  EXPECT_EQ(ParseMountPoints(table),
            (std::vector<std::string>{"/", "/media/My Disk", "/home", "/mnt/nfs"}));
  // Even an empty table yields "/".
  EXPECT_EQ(ParseMountPoints(""), std::vector<std::string>{"/"});
}

// JoinId ignores a trailing slash on the parent and returns the name alone when joining onto the
// root id; SplitId drops a trailing slash, and "/" splits into an empty parent and "/" as the
// name.
TEST(LocalIds, JoinSplitAndSafeNames) {
  EXPECT_EQ(JoinId("/a", "b"), "/a/b");
  EXPECT_EQ(JoinId("/a/", "b"), "/a/b");
  EXPECT_EQ(JoinId("/", "b"), "/b");
  EXPECT_EQ(JoinId(kRootId, "/home"), "/home");
  std::string parent, name;
  SplitId("/a/b/", &parent, &name);
  EXPECT_EQ(parent, "/a");
  EXPECT_EQ(name, "b");
  SplitId("/b", &parent, &name);
  EXPECT_EQ(parent, "/");
  SplitId("/", &parent, &name);
  EXPECT_EQ(parent, "");
  EXPECT_EQ(name, "/");
  EXPECT_TRUE(IsSafeName("a\\b"));  // an ordinary character on Linux
  EXPECT_TRUE(IsSafeName("...") && IsSafeName(".hidden"));
}

// Each row pairs a byte string with whether IsValidUtf8 must accept it; the text is printed when a
// row fails.
TEST(LocalIds, Utf8Validation) {
  struct Row {
    std::string text;
    bool valid;
  } rows[] = {{"plain", true},        {"caf\xc3\xa9", true},         {"\xe2\x82\xac", true},
              {"\xf0\x9f\x98\x80", true}, {"\xff", false},             {"\xc3", false},
              {"\xc0\xaf", false},    {"\xed\xa0\x80", false},       {"\xf4\x90\x80\x80", false},
              {"\xe2\x82", false}};
  for (const Row &row : rows) EXPECT_EQ(IsValidUtf8(row.text), row.valid) << row.text;
}

}  // namespace
