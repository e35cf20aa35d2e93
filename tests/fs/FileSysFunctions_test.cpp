#include "FileSysFunctions.h"

#include "DvdFixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/vfs.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{

const uint64_t kMiB = 1048576;

// A fresh folder under the system's temporary folder, removed with everything in it afterwards.
class FileSysTest : public testing::Test
{
  protected:
    void SetUp() override { ASSERT_FALSE(m_root.empty()); }

    fs::path Make(const fs::path &relative, uint64_t size = 0) const
    {
        const fs::path p = m_root / relative;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary).put('\0');
        fs::resize_file(p, size); // sparse beyond the first byte
        return p;
    }
    fs::path Folder(const fs::path &relative) const
    {
        fs::create_directories(m_root / relative);
        return m_root / relative;
    }

    // GetFolderFilesSize on a buffer holding folder, as the window calls it.
    static int FolderSize(const fs::path &folder, std::string *after = nullptr)
    {
        char buffer[kFolderSizeBufferChars] = {};
        std::strncpy(buffer, folder.c_str(), kPathChars);
        const int size = GetFolderFilesSize(buffer);
        if (after)
            *after = buffer;
        return size;
    }
    // What "." and ".." of a VIDEO_TS folder add to the sum.
    static uint64_t DotEntriesSize(const fs::path &videoTs)
    {
        struct stat dot {
        }, dotdot{};
        stat(videoTs.c_str(), &dot);
        stat(videoTs.parent_path().c_str(), &dotdot);
        return uint64_t(dot.st_size) + uint64_t(dotdot.st_size);
    }

    const TempDir m_dir{"duplicator-fs"};
    const fs::path m_root{m_dir.path()};
};

TEST_F(FileSysTest, FolderSizeSumsTheVideoTsEntriesInWholeMiB)
{
    const fs::path videoTs = Folder("disc/VIDEO_TS");
    for (const char *name : {"VIDEO_TS.IFO", "VTS_01_0.IFO", "VTS_01_1.VOB"})
        Make(fs::path("disc/VIDEO_TS") / name, kMiB);
    ASSERT_LT(DotEntriesSize(videoTs), kMiB);
    std::string after;
    EXPECT_EQ(3, FolderSize(m_root / "disc", &after));
    EXPECT_EQ((m_root / "disc/VIDEO_TS").string(), after);

    // Beyond 4 GiB: byte counts are 64-bit.
    Make("disc/VIDEO_TS/VTS_02_1.VOB", 5 * 1024 * kMiB);
    EXPECT_EQ(3 + 5 * 1024, FolderSize(m_root / "disc"));
}

TEST_F(FileSysTest, FolderSizeCountsRegularFilesOnly)
{
    const fs::path videoTs = Folder("disc/VIDEO_TS");
    Folder("disc/VIDEO_TS/sub");
    const fs::path vob = Make("disc/VIDEO_TS/VTS_01_1.VOB");
    ASSERT_GT(DotEntriesSize(videoTs), 0u);

    // The sizes that "." and ".." and a subfolder report are no bytes of the DVD.
    fs::resize_file(vob, kMiB - 1);
    EXPECT_EQ(0, FolderSize(m_root / "disc")) << "the folders' own sizes were added";
    fs::resize_file(vob, kMiB);
    EXPECT_EQ(1, FolderSize(m_root / "disc"));
}

TEST_F(FileSysTest, FolderSizeTakesEntriesAsStatSeesThem)
{
    Folder("disc/VIDEO_TS");
    Make("disc/VIDEO_TS/sub/huge.vob", 7 * kMiB); // a subfolder adds nothing, nor its contents
    const fs::path outside = Make("elsewhere/linked.vob", 2 * kMiB);
    fs::create_symlink(outside, m_root / "disc/VIDEO_TS/link.vob");                // followed
    fs::create_symlink(m_root / "missing", m_root / "disc/VIDEO_TS/dangling.vob"); // adds nothing
    EXPECT_EQ(2, FolderSize(m_root / "disc"));
}

TEST_F(FileSysTest, FolderSizeFindsVideoTsInAnyCaseOrIsZero)
{
    Make("disc/video_ts/VTS_01_1.VOB", 3 * kMiB); // a disc shown in lower case
    std::string after;
    EXPECT_EQ(3, FolderSize(m_root / "disc", &after));
    EXPECT_EQ((m_root / "disc/VIDEO_TS").string(), after);

    Make("none/VIDEO_TSX/VTS_01_1.VOB", 3 * kMiB);
    EXPECT_EQ(0, FolderSize(m_root / "none", &after));
    EXPECT_EQ((m_root / "none/VIDEO_TS").string(), after);

    ASSERT_FALSE(fs::exists("/VIDEO_TS"));
    char empty[16] = "";
    EXPECT_EQ(0, GetFolderFilesSize(empty));
    EXPECT_STREQ("/VIDEO_TS", empty);
}

// root extended by folders named "d..." to a path of exactly bytes bytes.
std::string PathOfLength(const std::string &root, size_t bytes)
{
    std::string path = root;
    while (path.size() < bytes) {
        const size_t room = bytes - path.size();
        size_t name = std::min<size_t>(200, room - 1);
        if (room - 1 - name == 1) // no room would be left for a "/" and a name
            --name;
        path += "/" + std::string(name, 'd');
    }
    return path;
}

TEST_F(FileSysTest, FolderSizeAppendsOnlyWithinTheBufferItNeeds)
{
    struct Case {
        size_t pathBytes;
        size_t bufferBytes;
        int size;
        const char *what;
    };
    const Case cases[] = {
        {kPathChars, kFolderSizeBufferChars, 1, "the longest path takes the suffix"},
        {kPathChars + 1, 2 * kFolderSizeBufferChars, 0, "a longer one is left as it is"},
    };
    for (const Case &c : cases) {
        const std::string folder = PathOfLength(m_root.string(), c.pathBytes);
        ASSERT_EQ(c.pathBytes, folder.size());
        Make(fs::path(folder).lexically_relative(m_root) / "VIDEO_TS/VTS_01_1.VOB", kMiB);
        std::vector<char> buffer(c.bufferBytes, '\0');
        std::memcpy(buffer.data(), folder.data(), folder.size());
        EXPECT_EQ(c.size, GetFolderFilesSize(buffer.data())) << c.what;
        EXPECT_EQ(c.size ? folder + "/VIDEO_TS" : folder, std::string(buffer.data())) << c.what;
    }
}

// Every path left under root, relative to it.
std::set<std::string> Remaining(const fs::path &root)
{
    std::set<std::string> left;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it)
        left.insert(fs::relative(it->path(), root).string());
    return left;
}

TEST_F(FileSysTest, RemovalClearsExactlyTwoLevels)
{
    // Two subfolders with files: all gone.
    Make("jobA/a/one.vob");
    Make("jobA/a/two.ifo");
    Make("jobA/b/three.vob");
    Make("jobA/top.bup");
    RemoveDVDFileFolder((m_root / "jobA").c_str());
    EXPECT_FALSE(fs::exists(m_root / "jobA"));

    // A third level with files keeps itself, its parent and the job folder.
    Make("jobB/a/one.vob");
    Make("jobB/a/inner/deep.vob");
    Folder("jobB/a/empty");
    Make("jobB/b/three.vob");
    RemoveDVDFileFolder((m_root / "jobB").c_str());
    const std::set<std::string> expected = {"jobB", "jobB/a", "jobB/a/inner",
                                            "jobB/a/inner/deep.vob"};
    EXPECT_EQ(expected, Remaining(m_root));
}

TEST_F(FileSysTest, RemovalTakesLinksAsLinksAndStaysInsideItsFolder)
{
    Make("outside/keep.vob");
    Make("outside/sub/keep.ifo");
    Folder("outside/empty");
    const fs::path outside = m_root / "outside";
    Folder("job/a");
    fs::create_symlink(outside, m_root / "job/link-to-folder");
    fs::create_symlink(outside, m_root / "job/a/link-to-folder");
    fs::create_symlink(outside / "keep.vob", m_root / "job/a/link-to-file");

    RemoveDVDFileFolder((m_root / "job").c_str());
    EXPECT_FALSE(fs::exists(fs::symlink_status(m_root / "job")));
    const std::set<std::string> untouched = {"outside", "outside/keep.vob", "outside/sub",
                                             "outside/sub/keep.ifo", "outside/empty"};
    EXPECT_EQ(untouched, Remaining(m_root));

    // A job path that is itself a link is not followed: nothing goes.
    fs::create_symlink(outside, m_root / "job-link");
    RemoveDVDFileFolder((m_root / "job-link").c_str());
    EXPECT_TRUE(fs::is_symlink(m_root / "job-link"));
    EXPECT_TRUE(fs::exists(outside / "empty"));
    EXPECT_TRUE(fs::exists(outside / "keep.vob"));
}

TEST_F(FileSysTest, JobFolderRemovalTakesOnlyWhatTheJobWrote)
{
    // A job folder of the job's own goes whole.
    Make("own/VIDEO_TS/VIDEO_TS.IFO", 10);
    Make("own/VIDEO_TS/VTS_01_1.VOB", 10);
    Folder("own/AUDIO_TS");
    RemoveJobFolder((m_root / "own").c_str());
    EXPECT_FALSE(fs::exists(m_root / "own"));

    // A folder of the user's that the job reused keeps the user's files and the folder.
    Make("MOVIE/VIDEO_TS/VIDEO_TS.IFO", 10);
    Folder("MOVIE/AUDIO_TS");
    Make("MOVIE/thesis.odt", 10);
    Make("MOVIE/photos/holiday.jpg", 10);
    Make("MOVIE/video_ts/mine.txt", 10); // not the copy engine's spelling
    RemoveJobFolder((m_root / "MOVIE").c_str());
    const std::set<std::string> kept = {"MOVIE",          "MOVIE/thesis.odt",
                                        "MOVIE/photos",   "MOVIE/photos/holiday.jpg",
                                        "MOVIE/video_ts", "MOVIE/video_ts/mine.txt"};
    EXPECT_EQ(kept, Remaining(m_root));

    // Links are not followed: a linked job folder or VIDEO_TS removes nothing it points at.
    Make("outside/keep.vob", 10);
    fs::create_symlink(m_root / "outside", m_root / "job-link");
    Folder("linked");
    fs::create_symlink(m_root / "outside", m_root / "linked/VIDEO_TS");
    RemoveJobFolder((m_root / "job-link").c_str());
    RemoveJobFolder((m_root / "linked").c_str());
    EXPECT_TRUE(fs::exists(m_root / "outside/keep.vob"));
    EXPECT_TRUE(fs::is_symlink(m_root / "job-link"));
}

TEST_F(FileSysTest, RemovalOfWhatIsNoFolderRemovesNothing)
{
    const fs::path file = Make("plain.vob", 10);
    for (const std::string &path : {file.string(), (m_root / "missing").string(), std::string()}) {
        SCOPED_TRACE(path);
        RemoveDVDFileFolder(path.c_str());
        EXPECT_TRUE(fs::exists(file));
    }
}

TEST(FileSysFreeSpace, BlockArithmetic)
{
    struct Case {
        uint64_t blockSize;
        uint64_t freeBlocks;
        int mib;
    };
    const Case cases[] = {
        {4096, 1000, 3},   // 4,000 KiB
        {512, 1000000, 0}, // blocks below 1 KiB count nothing
        {1536, 2048, 2},   // the half KiB per block is dropped first
        {1024, 1023, 0},
        {4096, 256, 1},
        {4096, uint64_t(1) << 29, 2 * 1024 * 1024},      // 2 TiB: 2^31 KiB, where 32 bits wrap
        {4096, 805306368, 3 * 1024 * 1024},              // 3 TiB
        {65536, uint64_t(1) << 34, 1 << 30},             // 1 PiB: 2^30 MiB still fits
        {4096, uint64_t(1) << 40, INT_MAX},              // 4 PiB: beyond 2^31 MiB, saturates
        {uint64_t(1) << 20, uint64_t(1) << 60, INT_MAX}, // the product itself overflows 64 bits
        {0, 1000, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.blockSize << " x " << c.freeBlocks);
        EXPECT_EQ(c.mib, FreeMiBFromBlocks(c.blockSize, c.freeBlocks));
    }
}

TEST(FileSysFreeSpace, OnlyWhatTheUserCanWriteCounts)
{
    // An ext4 file system with reserved blocks: 114 MiB free, of which the user may write 48.
    struct statfs record {
    };
    record.f_bsize = 4096;
    record.f_frsize = 4096;
    record.f_bfree = 114 * 256;
    record.f_bavail = 48 * 256;
    EXPECT_EQ(48, FreeMiBOfFileSystem(record));
    record.f_bavail = 0; // all that is left is the superuser's
    EXPECT_EQ(0, FreeMiBOfFileSystem(record));
}

TEST_F(FileSysTest, FreeSpaceOfARealFileSystem)
{
    // std::filesystem counts the bytes available to the user independently: available blocks
    // times fragment size.
    const uint64_t before = fs::space(m_root).available / kMiB;
    const int mib = GetMountedFileSysFreesize(m_root.c_str());
    const uint64_t after = fs::space(m_root).available / kMiB;
    ASSERT_GT(before, 0u);
    EXPECT_GE(uint64_t(mib) + 64, std::min(before, after)) << "others may write meanwhile";
    EXPECT_LE(uint64_t(mib), std::max(before, after) + 64);

    EXPECT_EQ(0, GetMountedFileSysFreesize((m_root / "missing").c_str()));
    EXPECT_EQ(0, GetMountedFileSysFreesize(""));
}

TEST(FileSysType, MagicNumbersMapToTheProgramsClasses)
{
    struct Case {
        const char *name;
        uint64_t magic;
        int type;
    };
    const Case cases[] = {
        {"iso9660", 0x9660, FILESYS_TYPE_ISO9660},
        {"udf", 0x15013346, FILESYS_TYPE_UDF},
        {"ext4", 0xEF53, FILESYS_TYPE_DISK},
        {"xfs", 0x58465342, FILESYS_TYPE_DISK},
        {"btrfs", 0x9123683E, FILESYS_TYPE_DISK},
        {"f2fs", 0xF2F52010, FILESYS_TYPE_DISK},
        {"zfs", 0x2FC12FC1, FILESYS_TYPE_DISK},
        {"tmpfs", 0x01021994, FILESYS_TYPE_DISK},
        {"overlay", 0x794C7630, FILESYS_TYPE_DISK},
        {"vfat", 0x4D44, FILESYS_TYPE_DISK},
        {"exfat", 0x2011BAB0, FILESYS_TYPE_DISK},
        {"ntfs", 0x5346544E, FILESYS_TYPE_DISK},
        {"ntfs3", 0x7366746E, FILESYS_TYPE_DISK},
        {"hfsplus", 0x482B, FILESYS_TYPE_DISK},
        {"nfs", 0x6969, FILESYS_TYPE_NETWORK},
        {"smb", 0x517B, FILESYS_TYPE_NETWORK},
        {"cifs", 0xFF534D42, FILESYS_TYPE_NETWORK},
        {"smb2", 0xFE534D42, FILESYS_TYPE_NETWORK},
        {"fuse", 0x65735546, FILESYS_TYPE_NETWORK},
        // f_type is a signed word: a magic with the top bit set may come sign-extended.
        {"f2fs sign-extended", 0xFFFFFFFFF2F52010ull, FILESYS_TYPE_DISK},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.type, FileSysTypeFromMagic(c.magic)) << c.name;

    // Anything else keeps its own number, outside the classes and distinct from a failure.
    for (uint64_t other :
         {0x9FA0ull /* proc */, 0x73717368ull /* squashfs */, 0x62656572ull /* sysfs */}) {
        const int type = FileSysTypeFromMagic(other);
        EXPECT_NE(0, type);
        EXPECT_FALSE(type == 17 || (type >= 20 && type <= 25)) << std::hex << other;
    }
}

TEST_F(FileSysTest, TypeOfRealFileSystems)
{
    EXPECT_EQ(FILESYS_TYPE_DISK, GetMountedFileSysType(m_root.c_str()))
        << "a temporary folder lies on a disk";
    if (fs::exists("/dev/shm")) {
        EXPECT_EQ(FILESYS_TYPE_DISK, GetMountedFileSysType("/dev/shm"));
    }
    const int proc = GetMountedFileSysType("/proc");
    EXPECT_FALSE(proc == 0 || proc == 17 || (proc >= 20 && proc <= 25));
    EXPECT_EQ(0, GetMountedFileSysType((m_root / "missing").c_str()));
    EXPECT_EQ(0, GetMountedFileSysType(""));
}

} // namespace
