// The copy engine reading from and writing to FUSE mounts of duplicator-testfs: a disc read through
// a FUSE reader whose files fail part way (the engine then reads them through libdvdread from the
// disc image the mount names as its source), and a destination whose inode numbers change as
// those of FAT, exFAT and many FUSE file systems do.
#include "CopyHold.h"
#include "CopyReceiver.h"
#include "DvdFixture.h"
#include "FuseMount.h"
#include "Melquist.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace fs = std::filesystem;

namespace
{

bool RunProgram(std::vector<std::string> args)
{
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

uint64_t FileBytes(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

int32_t Copy(const std::string &destination, const std::string &source,
             const std::function<void()> &whileHeld = nullptr, uint64_t holdAt = 0)
{
    const std::unique_ptr<void, void (*)(void *)> engine(MQCreate(), MQDestroy);
    CopyReceiver receiver;
    MQSetMsgHWnd(engine.get(), receiver.window());
    if (whileHeld) {
        CopyHold hold(holdAt);
        EXPECT_EQ(MQ_OK, MQCopyTo(engine.get(), destination.c_str(), source.c_str()));
        EXPECT_EQ(MQ_TEST_HELD, CopyHold::WaitStill());
        EXPECT_FALSE(receiver.finished());
        whileHeld();
    } else {
        EXPECT_EQ(MQ_OK, MQCopyTo(engine.get(), destination.c_str(), source.c_str()));
    }
    EXPECT_TRUE(receiver.WaitFinished()) << "no MSG_COPY_FINISHED";
    PumpUntilCopiesEnded();
    EXPECT_EQ(1, receiver.finishedCount());
    return receiver.result();
}

// The fixture disc as a folder and as the image a disc drive would read.
class FuseDiscTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        const std::string dvd = DvdFixturePath();
        ASSERT_FALSE(dvd.empty());
        fs::copy(dvd, m_disc, fs::copy_options::recursive);
        ASSERT_TRUE(RunProgram(
            {"genisoimage", "-quiet", "-dvd-video", "-V", "FIXTURE", "-o", m_image, m_disc}));
    }

    TempDir m_tmp;
    const std::string m_disc = m_tmp / "disc";
    const std::string m_image = m_tmp / "disc.iso";
};

// A file that the mounted disc will not give (a read error part way, or no open at all) is read
// from the disc itself, whole; without a disc behind the mount the copy fails and leaves no half
// file.
TEST_F(FuseDiscTest, FilesTheMountRefusesAreReadWholeFromTheDisc)
{
    const uint64_t vob = FileBytes(m_disc + "/VIDEO_TS/VTS_02_1.VOB");
    ASSERT_GT(vob, 64u * 2048);
    const std::string badVob = "/VIDEO_TS/VTS_02_1.VOB:" + std::to_string(40 * 2048 + 100) + ":" +
                               std::to_string(41 * 2048);
    struct Case {
        const char *name;
        std::vector<std::string> options;
        int32_t expected;
        const char *halfFile = ""; // with a failure: the file that must not be left
    } const cases[] = {
        {"a title VOB with unreadable bytes", {"--eio", badVob, "--fsname", m_image}, MQ_COPY_DONE},
        {"an IFO with unreadable bytes",
         {"--eio", "/VIDEO_TS/VTS_01_0.IFO:0:10", "--fsname", m_image},
         MQ_COPY_DONE},
        {"an IFO and a backup that cannot be opened",
         {"--fail-open", "/VIDEO_TS/VTS_01_0.BUP", "--fail-open", "/VIDEO_TS/VIDEO_TS.IFO",
          "--fsname", m_image},
         MQ_COPY_DONE},
        {"unreadable bytes and no disc behind the mount",
         {"--eio", badVob},
         MQ_ERR_READ,
         "VIDEO_TS/VTS_02_1.VOB"},
        {"a file that cannot be opened and a disc image that is no DVD",
         {"--fail-open", "/VIDEO_TS/VTS_01_0.IFO", "--fsname", m_disc + "/VIDEO_TS/VTS_01_1.VOB"},
         MQ_ERR_READ,
         "VIDEO_TS/VTS_01_0.IFO"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        FuseMount mount(m_disc, tmp / "mnt", c.options);
        ASSERT_FUSE_MOUNTED(mount);
        const std::string copy = tmp / "copy";
        EXPECT_EQ(c.expected, Copy(copy, mount.path()));
        if (c.expected == MQ_COPY_DONE) {
            std::string why;
            EXPECT_TRUE(TreesEqual(m_disc, copy, &why)) << why;
        } else {
            EXPECT_FALSE(fs::exists(copy + "/" + c.halfFile)) << "a half file was left";
        }
    }
}

// The copy's own files lose their inode numbers once closed, as on a USB stick whose inodes the
// kernel forgets: a complete copy succeeds, and one whose files or folders were removed or
// replaced meanwhile still fails.
TEST(FuseDestination, InodeNumbersThatChangeFailOnlyACopyThatWasTakenAway)
{
    TempDir source;
    ASSERT_TRUE(WritePatternFile(source / "VIDEO_TS/VIDEO_TS.IFO", 12288, 1));
    ASSERT_TRUE(WritePatternFile(source / "VIDEO_TS/VTS_01_1.VOB", 1u << 20, 2));
    // The copy is held in the last file, once all the others are closed.
    ASSERT_TRUE(WritePatternFile(source / "AUDIO_TS/ATS_01_1.AOB", 12u << 20, 3));
    const uint64_t heldAt = 12288 + (1u << 20) + (4u << 20);

    struct Case {
        const char *name;
        int32_t expected;
        std::function<void(const std::string &job, const std::string &other)> change;
    } const cases[] = {
        {"nothing changes", MQ_COPY_DONE, [](const std::string &, const std::string &) {}},
        {"a finished file removed", MQ_ERR_WRITE,
         [](const std::string &job, const std::string &) {
             fs::remove(job + "/VIDEO_TS/VTS_01_1.VOB");
         }},
        {"a finished file replaced by another of its size", MQ_ERR_WRITE,
         [](const std::string &job, const std::string &other) {
             ASSERT_TRUE(WritePatternFile(other, 1u << 20, 9));
             fs::rename(other, job + "/VIDEO_TS/VTS_01_1.VOB");
         }},
        {"VIDEO_TS replaced by another folder of that name", MQ_ERR_WRITE,
         [](const std::string &job, const std::string &other) {
             fs::rename(job + "/VIDEO_TS", other);
             fs::create_directory(job + "/VIDEO_TS");
             fs::copy(other, job + "/VIDEO_TS", fs::copy_options::recursive);
         }},
        {"the destination replaced by another folder of that name", MQ_ERR_WRITE,
         [](const std::string &job, const std::string &other) {
             fs::rename(job, other);
             fs::create_directory(job);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        fs::create_directory(tmp / "store");
        FuseMount mount(tmp / "store", tmp / "mnt", {"--new-inodes"});
        ASSERT_FUSE_MOUNTED(mount);
        const std::string job = mount / "job";
        EXPECT_EQ(c.expected,
                  Copy(
                      job, source.path(), [&] { c.change(job, mount / "other"); }, heldAt));
        if (c.expected == MQ_COPY_DONE) {
            std::string why;
            EXPECT_TRUE(TreesEqual(source.path(), job, &why)) << why;
        }
    }
}

} // namespace
