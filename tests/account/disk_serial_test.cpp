/*
 * Tests ReadDiskSerial against a fake tree in a temporary folder: a block-device folder, a udev
 * database folder and a machine-id file. Disks are taken in name order, passing over loop,
 * device-mapper and optical names, removable disks and disks without a device folder. The first
 * remaining disk's serial comes, trimmed, from its serial file or else from udev, and the machine
 * id is used when that disk has none. A last test checks TrimLeft and TrimRight.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "account/disk_serial.h"
#include "tests/kit/temp_dir.h"

namespace {

void Write(const std::string &path, const std::string &text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A fake /sys/block, udev database and machine id in a temporary folder.
class DiskSerialTest : public ::testing::Test {
 protected:
  // Each test gets its own TempDir, so the fake tree starts empty.
  DiskSerialTest() {
    sources.sysBlock = dir / "block";
    sources.udevData = dir / "udev";
    sources.machineId = dir / "machine-id";
    mkdir(sources.sysBlock.c_str(), 0755);
    mkdir(sources.udevData.c_str(), 0755);
    // The expected result drops this trailing line feed.
    Write(sources.machineId, "0123456789abcdef0123456789abcdef\n");
  }
  // A block device; with a device folder unless virtual.
  std::string Disk(const std::string &name, const char *serial, bool device = true,
                   const char *removable = "0") {
    std::string disk = sources.sysBlock + "/" + name;
    mkdir(disk.c_str(), 0755);
    Write(disk + "/removable", std::string(removable) + "\n");
    if (device) mkdir((disk + "/device").c_str(), 0755);
    if (device && serial) Write(disk + "/device/serial", serial);
    return disk;
  }
  TempDir dir;
  DiskSerialSources sources;
};

TEST_F(DiskSerialTest, FirstRealDiskByNameIsTrimmed) {
  // sdb is written first, yet sda's serial comes out, so the choice follows names.
  Disk("sdb", "SECOND\n");
  Disk("sda", "  WD-12345 \n");
  // loop0, dm-0 and sr0 have device folders and serials like the others, so only their names keep
  // them out.
  Disk("loop0", "LOOP");
  Disk("dm-0", "DM");
  Disk("sr0", "CDROM");
  EXPECT_EQ(ReadDiskSerial(sources), "WD-12345");
}

TEST_F(DiskSerialTest, RemovableAndDevicelessDisksAreSkipped) {
  Disk("sda", "USBSTICK", true, "1");
  Disk("sdb", "NODEVICE", false);
  Disk("sdc", "REAL\n");
  EXPECT_EQ(ReadDiskSerial(sources), "REAL");
}

TEST_F(DiskSerialTest, UdevSerialWhenSysfsHasNone) {
  std::string disk = Disk("vda", nullptr);
  // The dev file's major:minor names the udev record b253:0, whose ID_SERIAL_SHORT wins over
  // ID_SERIAL.
  Write(disk + "/dev", "253:0\n");
  Write(sources.udevData + "/b253:0",
        "S:disk/by-id/x\nE:ID_SERIAL=Virtio_Disk_XYZ\nE:ID_SERIAL_SHORT=XYZ\n");
  EXPECT_EQ(ReadDiskSerial(sources), "XYZ");
}

TEST_F(DiskSerialTest, MachineIdWhenTheFirstDiskHasNoSerial) {
  // A serial of blanks counts as none once trimmed.
  Disk("nvme0n1", "   \n");
  Disk("sda", "LATER");  // not the first disk: its serial may come and go
  EXPECT_EQ(ReadDiskSerial(sources), "0123456789abcdef0123456789abcdef");
}

TEST_F(DiskSerialTest, EmptyWhenNothingCanBeRead) {
  // With no block folder and no machine id, nothing is left to read.
  sources.sysBlock = dir / "missing";
  sources.machineId = dir / "missing-id";
  EXPECT_EQ(ReadDiskSerial(sources), "");
}

TEST(Trim, BothEnds) {
  std::string text = " \t a b \r\n";
  // TrimLeft removes leading space and tab; TrimRight removes trailing space, CR and LF; a text of
  // blanks ends up empty.
  TrimLeft(text);
  EXPECT_EQ(text, "a b \r\n");
  TrimRight(text);
  EXPECT_EQ(text, "a b");
  std::string blank = " \n ";
  TrimRight(blank);
  EXPECT_EQ(blank, "");
}

}  // namespace
