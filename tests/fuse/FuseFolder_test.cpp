// What the program learns of a folder on FUSE mounts of duplicator-testfs: the size of a source
// whose folders report sizes of their own (as archive mounts report the archive's), and the burn's
// check that its files stayed as they were, on a mount whose inode numbers change as those of FAT,
// exFAT and many FUSE file systems do.
#include "DvdFixture.h"
#include "FileSnapshot.h"
#include "FileSysFunctions.h"
#include "FuseMount.h"

#include <QString>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <functional>

namespace fs = std::filesystem;

namespace
{

constexpr uint64_t kMiB = 1048576;

TEST(FuseFolderSize, FoldersThatReportASizeAddNothing)
{
    TempDir tmp;
    ASSERT_TRUE(WritePatternFile(tmp / "disc/VIDEO_TS/VIDEO_TS.IFO", kMiB, 1));
    ASSERT_TRUE(WritePatternFile(tmp / "disc/VIDEO_TS/VTS_01_1.VOB", 2 * kMiB + 5, 2));
    fs::create_directory(tmp / "disc/VIDEO_TS/EXTRA");
    const std::string big = std::to_string(1100 * kMiB);
    FuseMount mount(tmp / "disc", tmp / "mnt",
                    {"--dir-size", "/:" + big, "--dir-size", "/VIDEO_TS:" + big, "--dir-size",
                     "/VIDEO_TS/EXTRA:" + big});
    ASSERT_FUSE_MOUNTED(mount);
    struct stat videoTs {
    };
    ASSERT_EQ(0, ::stat((mount / "VIDEO_TS").c_str(), &videoTs));
    ASSERT_EQ(off_t(1100 * kMiB), videoTs.st_size) << "the mount reports the folder's size";
    char buffer[kFolderSizeBufferChars] = {};
    std::strncpy(buffer, mount.path().c_str(), kPathChars);
    EXPECT_EQ(3, GetFolderFilesSize(buffer));
    EXPECT_EQ(mount / "VIDEO_TS", std::string(buffer));
}

// A folder tree on a mount that gives every file and folder not held open a new inode number at
// each look: the burn's snapshot of it still finds it unchanged, and still sees what changed.
TEST(FuseSnapshot, InodeNumbersThatChangeAreNoChange)
{
    struct Case {
        const char *name;
        std::function<void(const std::string &root)> change;
        const char *reported; // a part of the change's text; "" when none is expected
    } const cases[] = {
        {"nothing changes", [](const std::string &) {}, ""},
        {"a file removed", [](const std::string &root) { fs::remove(root + "/VIDEO_TS/A.VOB"); },
         "VIDEO_TS changed during the burn"},
        // The folder's time put back: only the file itself can tell.
        {"a file replaced by another of its size",
         [](const std::string &root) {
             struct stat folder {
             };
             ASSERT_EQ(0, ::stat((root + "/VIDEO_TS").c_str(), &folder));
             ASSERT_TRUE(WritePatternFile(root + "/B.VOB", 70000, 9));
             fs::rename(root + "/B.VOB", root + "/VIDEO_TS/A.VOB");
             const struct timespec times[2] = {{0, UTIME_OMIT}, folder.st_mtim};
             ASSERT_EQ(0, ::utimensat(AT_FDCWD, (root + "/VIDEO_TS").c_str(), times, 0));
         },
         "A.VOB changed during the burn"},
        {"a file added", [](const std::string &root) { WriteFile(root + "/VIDEO_TS/NEW", "x"); },
         "VIDEO_TS changed during the burn"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        ASSERT_TRUE(WritePatternFile(tmp / "store/VIDEO_TS/A.VOB", 70000, 1));
        ASSERT_TRUE(WritePatternFile(tmp / "store/VIDEO_TS/VIDEO_TS.IFO", 4000, 2));
        FuseMount mount(tmp / "store", tmp / "mnt", {"--new-inodes"});
        ASSERT_FUSE_MOUNTED(mount);
        struct stat first {
        }, second{};
        ASSERT_EQ(0, ::stat((mount / "VIDEO_TS/A.VOB").c_str(), &first));
        ASSERT_EQ(0, ::stat((mount / "VIDEO_TS/A.VOB").c_str(), &second));
        ASSERT_NE(first.st_ino, second.st_ino) << "the mount keeps its inode numbers";

        FileSnapshot snapshot;
        snapshot.add(QString::fromStdString(mount / "VIDEO_TS"));
        c.change(mount.path());
        const QString change = snapshot.firstChange();
        if (*c.reported)
            EXPECT_TRUE(change.contains(QString::fromUtf8(c.reported))) << change.toStdString();
        else
            EXPECT_EQ(QString(), change);
    }
}

} // namespace
