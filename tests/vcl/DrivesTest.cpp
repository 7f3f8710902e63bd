/*
 * Checks how a mount table is reduced to a list of drives, and how a directory is matched to one
 * of them. The parsing cases use literal table text over a temporary tree, while one case also
 * reads the drives of the running machine.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/vcl/Drives.h"
#include "tests/support/TempTree.h"

namespace {

TEST(Drives, RealFileSystemsOnlyRootFirstEachOnce) {
    TestSupport::TTempTree Tree({"data", "with space", "ram", "back\\slash"});
    Tree.AddFile("bound-file");
    const std::string R = Tree.Root;
    // The table writes a space as \040 and a backslash as \134, so paths must be decoded before
    // they can match the tree.
    const std::string Table =
        "proc /proc proc rw,relatime 0 0\n"
        "sysfs /sys sysfs rw 0 0\n"
        "/dev/vdb " + R + "/data ext4 rw 0 0\n"
        "overlay / overlay rw 0 0\n"
        "tmpfs " + R + "/ram tmpfs rw 0 0\n"
        "/dev/vdc " + R + "/with\\040space xfs rw 0 0\n"
        "/dev/vdd " + R + "/back\\134slash btrfs rw 0 0\n"
        "/dev/vda1 " + R + "/bound-file ext4 rw 0 0\n"
        "/dev/vde " + R + "/missing ext4 rw 0 0\n"
        "/dev/vdb " + R + "/data ext4 rw 0 0\n"
        "devpts /dev/pts devpts rw 0 0\n"
        "/dev/sdz1 /dev/odd ext4 rw 0 0\n"
        "cgroup2 /sys/fs/cgroup/unified cgroup2 rw 0 0\n"
        "garbage\n";
    // Root leads although it is listed fourth, the rest are sorted, and the repeated data mount
    // appears once. The ram directory exists but is tmpfs; bound-file is a file, and missing was
    // never created.
    EXPECT_EQ(FileCtrl::DrivesFromMountTable(Table),
              (std::vector<std::string>{"/", R + "/back\\slash", R + "/data", R + "/with space"}));
}

TEST(Drives, TheRootIsADriveEvenInAnEmptyTable) {
    EXPECT_EQ(FileCtrl::DrivesFromMountTable(""), std::vector<std::string>{"/"});
    const std::vector<std::string> Mine = FileCtrl::GetDrives();
    ASSERT_FALSE(Mine.empty());
    EXPECT_EQ(Mine.front(), "/");
    for (const std::string& D : Mine) EXPECT_TRUE(std::filesystem::is_directory(D)) << D;
}

TEST(Drives, ADirectoryBelongsToTheLongestDriveAboveIt) {
    const std::vector<std::string> Drives{"/", "/data", "/data2"};
    struct {
        const char* Dir;
        const char* Drive;
    } Cases[] = {{"/", "/"}, {"/data", "/data"}, {"/data/x/y", "/data"}, {"/data2/x", "/data2"}, {"/datax", "/"}, {"/home", "/"}};
    // A prefix counts only at a path separator: /datax falls back to / despite starting with
    // /data.
    for (const auto& C : Cases) EXPECT_EQ(FileCtrl::DriveOf(Drives, C.Dir), C.Drive) << C.Dir;
}

}  // namespace
