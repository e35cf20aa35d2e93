// What the program learns of a folder on FUSE mounts of duplicator-testfs: the size of a source
// whose folders report sizes of their own (as archive mounts report the archive's).
#include "DvdFixture.h"
#include "FileSysFunctions.h"
#include "FuseMount.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>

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

} // namespace
