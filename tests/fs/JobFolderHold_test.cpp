// The burn job's hold on its job folder: cleared of an earlier job's files without leaving the
// folder or touching anything else in it, locked against every other job while held, in this
// program or another, and free again once the holder is gone.
#include "JobFolderHold.h"

#include "DvdFixture.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace
{

class JobFolderHoldTest : public testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_root.empty());
        fs::create_directories(m_job);
    }

    void Make(const fs::path &path, const std::string &content = "x") const
    {
        ASSERT_TRUE(WriteFile(path.string(), content));
    }

    // Everything below folder, as relative paths; links are listed, never followed.
    static std::set<std::string> Listing(const fs::path &folder)
    {
        std::set<std::string> names;
        for (auto it = fs::recursive_directory_iterator(folder);
             it != fs::recursive_directory_iterator(); ++it)
            names.insert(it->path().lexically_relative(folder).string());
        return names;
    }

    const TempDir m_dir{"duplicator-jobfolder"};
    const fs::path m_root{m_dir.path()};
    const fs::path m_job{m_root / "buffer/MOVIE"};
};

// A program that takes a hold on path and keeps it until it is killed.
class OtherProgram
{
  public:
    explicit OtherProgram(const fs::path &path)
    {
        int ready[2];
        if (pipe(ready) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            close(ready[0]);
            // Only open and flock run here: nothing that the forked copy of this program could
            // find locked.
            JobFolderHold hold(path.c_str());
            const char held = hold.Held() ? 'y' : 'n';
            if (write(ready[1], &held, 1) != 1)
                _exit(1);
            for (;;)
                pause();
        }
        close(ready[1]);
        char held = 'n';
        if (m_pid > 0 && read(ready[0], &held, 1) == 1)
            m_held = held == 'y';
        close(ready[0]);
    }
    ~OtherProgram() { Kill(); }

    bool Held() const { return m_held; }
    void Kill()
    {
        if (m_pid <= 0)
            return;
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

  private:
    pid_t m_pid = -1;
    bool m_held = false;
};

// The job folder may be a folder of the user's that happens to bear the job's name: only what a
// job writes there, its VIDEO_TS and AUDIO_TS, goes.
TEST_F(JobFolderHoldTest, EmptyingRemovesAnEarlierJobAndNothingElse)
{
    // What an earlier job left, at every depth.
    Make(m_job / "VIDEO_TS/VIDEO_TS.IFO");
    Make(m_job / "VIDEO_TS/VTS_01_1.VOB", "stale");
    Make(m_job / "AUDIO_TS/deep/er/file");
    // The user's own files beside it, a folder whose name differs only in case among them.
    Make(m_job / "thesis.odt", "thesis");
    Make(m_job / "photos/holiday.jpg", "holiday");
    Make(m_job / "video_ts/clip.vob", "clip");
    fs::create_directories(m_job / "empty");
    // Links out of the folder, to folders and to files, at the top and further in.
    const fs::path outside = m_root / "outside";
    Make(outside / "keep.vob", "keep");
    Make(outside / "sub/keep.ifo", "keep");
    fs::create_symlink(outside, m_job / "link-to-folder");
    fs::create_symlink(outside, m_job / "VIDEO_TS/link-to-folder");
    fs::create_symlink(outside / "keep.vob", m_job / "VIDEO_TS/VTS_03_1.VOB");
    fs::create_symlink(outside / "sub", m_job / "AUDIO_TS/deep/link");
    const std::set<std::string> before = Listing(outside);

    JobFolderHold hold(m_job.c_str());
    ASSERT_TRUE(hold.Held());
    EXPECT_TRUE(hold.Empty());
    EXPECT_TRUE(fs::is_directory(m_job)) << "the folder itself stays";
    EXPECT_EQ(std::set<std::string>({"empty", "link-to-folder", "photos", "photos/holiday.jpg",
                                     "thesis.odt", "video_ts", "video_ts/clip.vob"}),
              Listing(m_job));
    EXPECT_EQ("thesis", ReadFile((m_job / "thesis.odt").string()));
    EXPECT_EQ("holiday", ReadFile((m_job / "photos/holiday.jpg").string()));
    EXPECT_EQ("clip", ReadFile((m_job / "video_ts/clip.vob").string()));
    EXPECT_EQ(before, Listing(outside));
    EXPECT_EQ("keep", ReadFile((outside / "keep.vob").string()));
    EXPECT_EQ("keep", ReadFile((outside / "sub/keep.ifo").string()));
}

// A VIDEO_TS or AUDIO_TS that is a link (the copy would replace it) goes as a link: what it
// points at is the user's and is never opened.
TEST_F(JobFolderHoldTest, AJobFolderEntryThatIsALinkGoesAsALink)
{
    const fs::path outside = m_root / "outside";
    Make(outside / "Videos/VTS_01_1.VOB", "mine");
    Make(outside / "notes.txt", "mine");
    fs::create_symlink(outside / "Videos", m_job / "VIDEO_TS");
    fs::create_symlink(outside / "notes.txt", m_job / "AUDIO_TS");
    Make(m_job / "thesis.odt", "thesis");

    JobFolderHold hold(m_job.c_str());
    ASSERT_TRUE(hold.Held());
    EXPECT_TRUE(hold.Empty());
    EXPECT_EQ(std::set<std::string>({"thesis.odt"}), Listing(m_job));
    EXPECT_EQ("mine", ReadFile((outside / "Videos/VTS_01_1.VOB").string()));
    EXPECT_EQ("mine", ReadFile((outside / "notes.txt").string()));
}

TEST_F(JobFolderHoldTest, AJobFolderThatIsALinkOrNoFolderIsNotHeld)
{
    const fs::path outside = m_root / "outside";
    Make(outside / "keep.vob", "keep");
    fs::create_symlink(outside, m_root / "buffer/LINKED");
    Make(m_root / "buffer/FILE");
    for (const fs::path &path :
         {m_root / "buffer/LINKED", m_root / "buffer/FILE", m_root / "buffer/MISSING"}) {
        SCOPED_TRACE(path.string());
        JobFolderHold hold(path.c_str());
        EXPECT_FALSE(hold.Held());
        EXPECT_FALSE(hold.Empty());
    }
    EXPECT_EQ("keep", ReadFile((outside / "keep.vob").string()));
    JobFolderHold none(nullptr);
    EXPECT_FALSE(none.Held());
}

TEST_F(JobFolderHoldTest, AHeldFolderIsRefusedUntilItsHolderIsGone)
{
    {
        JobFolderHold first(m_job.c_str());
        ASSERT_TRUE(first.Held());
        JobFolderHold second(m_job.c_str());
        EXPECT_FALSE(second.Held()) << "another job of the same program";
        OtherProgram other(m_job);
        EXPECT_FALSE(other.Held()) << "a job of another program";
    }
    JobFolderHold afterwards(m_job.c_str());
    EXPECT_TRUE(afterwards.Held()) << "the first job has ended";
}

TEST_F(JobFolderHoldTest, AKilledProgramHoldsNothing)
{
    OtherProgram other(m_job);
    ASSERT_TRUE(other.Held());
    EXPECT_FALSE(JobFolderHold(m_job.c_str()).Held());
    other.Kill();
    EXPECT_TRUE(JobFolderHold(m_job.c_str()).Held());
}

TEST_F(JobFolderHoldTest, ProgramsStartedDuringTheJobDoNotKeepTheHold)
{
    pid_t child = -1;
    {
        JobFolderHold hold(m_job.c_str());
        ASSERT_TRUE(hold.Held());
        // As the burn starts genisoimage: a program that outlives the job's hold.
        char sleepName[] = "sleep";
        char seconds[] = "600";
        char *argv[] = {sleepName, seconds, nullptr};
        ASSERT_EQ(0, posix_spawnp(&child, "sleep", nullptr, nullptr, argv, environ));
    }
    EXPECT_TRUE(JobFolderHold(m_job.c_str()).Held());
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

} // namespace
