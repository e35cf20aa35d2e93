// The copy engine through its exported functions, on the real DVD-Video fixture and on folders
// made here, with messages received by a window on the GUI thread.
#include "CopyHold.h"
#include "CopyReceiver.h"
#include "DvdFixture.h"
#include "DvdTitles.h"
#include "Melquist.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <functional>
#include <limits>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace
{

class Engine
{
  public:
    Engine() : m_handle(MQCreate()) {}
    ~Engine() { MQDestroy(m_handle); }
    void *get() const { return m_handle; }

  private:
    void *m_handle;
};

void StartCopy(void *engine, CopyReceiver &receiver, const std::string &destination,
               const std::string &source)
{
    MQSetMsgHWnd(engine, receiver.window());
    ASSERT_EQ(MQ_OK, MQCopyTo(engine, destination.c_str(), source.c_str()));
}

// Starts a copy to receiver's window and waits for its end.
int32_t CopyAndWait(void *engine, CopyReceiver &receiver, const std::string &destination,
                    const std::string &source)
{
    StartCopy(engine, receiver, destination, source);
    EXPECT_TRUE(receiver.WaitFinished()) << "no MSG_COPY_FINISHED";
    return receiver.result();
}

// Messages in the order the dialogs rely on: whole, rising percentages, 100 last among them, then
// exactly one MSG_COPY_FINISHED, all on the GUI thread.
void ExpectWellFormedSuccess(const CopyReceiver &receiver)
{
    const auto &messages = receiver.messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(uint32_t(MSG_COPY_FINISHED), messages.back().msg);
    EXPECT_EQ(1, receiver.finishedCount());
    EXPECT_EQ(MQ_COPY_DONE, receiver.result());
    int32_t last = -1;
    for (const CopyMessage &m : messages) {
        EXPECT_TRUE(m.onGuiThread);
        if (m.msg != MSG_COPY_PROGRESS)
            continue;
        EXPECT_GT(m.value, last) << "progress must rise";
        EXPECT_LE(m.value, 100);
        last = m.value;
    }
    EXPECT_EQ(100, last);
}

// Bytes in the regular files under root.
uint64_t TreeBytes(const std::string &root)
{
    uint64_t bytes = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file(ec))
            bytes += it->file_size(ec);
    }
    return bytes;
}

// While alive, the calling thread, and the threads it starts, obey file permissions even as root.
class ObeyFilePermissions
{
  public:
    ObeyFilePermissions()
    {
        if (syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        __user_cap_data_struct lowered[2] = {m_saved[0], m_saved[1]};
        lowered[0].effective &=
            ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
        m_active = syscall(SYS_capset, &m_header, lowered) == 0;
    }
    ~ObeyFilePermissions()
    {
        if (m_active)
            syscall(SYS_capset, &m_header, m_saved);
    }

  private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2]{};
    bool m_active = false;
};

// A tmpfs mounted for the test, when this process may mount; unmounted again at the end.
class ScopedTmpfs
{
  public:
    ScopedTmpfs(const std::string &where, unsigned long flags, const char *options) : m_where(where)
    {
        fs::create_directories(where);
        m_mounted = ::mount("tmpfs", where.c_str(), "tmpfs", flags, options) == 0;
    }
    ~ScopedTmpfs()
    {
        if (m_mounted)
            ::umount2(m_where.c_str(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }

  private:
    std::string m_where;
    bool m_mounted = false;
};

// While alive, no file of the process may grow past limit bytes. SIGXFSZ, which a write past the
// limit raises, keeps its default action, as in the program: it ends the process unless the
// engine keeps it from doing so.
class FileSizeLimit
{
  public:
    explicit FileSizeLimit(rlim_t limit)
    {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        rlimit lowered{limit, m_saved.rlim_max};
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &m_saved); }

  private:
    rlimit m_saved{};
};

void CopyTree(const std::string &from, const std::string &to)
{
    fs::create_directories(to);
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

// The engine's account of its last copy.
MQ_Failure FailureOf(void *engine)
{
    MQ_Failure why;
    std::memset(&why, 0x55, sizeof why);
    MQGetFailure(engine, &why);
    return why;
}

bool EndsWith(const std::string &text, const std::string &end)
{
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Every entry under root, as paths relative to it.
std::set<std::string> Entries(const std::string &root)
{
    std::set<std::string> entries;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        entries.insert(fs::relative(it->path(), root).string());
    return entries;
}

// ---------------------------------------------------------------------------------------------

TEST(MelquistCopy, CopiesTheDvdByteForByteAndItStillPlaysTheSameTitles)
{
    const std::string dvd = DvdFixturePath();
    ASSERT_FALSE(dvd.empty());
    TempDir tmp;
    const std::string destination = tmp / "job";
    // A stale, longer file where a VOB goes must be replaced, not written over in place.
    ASSERT_TRUE(WriteFile(destination + "/VIDEO_TS/VTS_01_1.VOB", std::string(8 << 20, 'x')));

    Engine engine;
    CopyReceiver receiver;
    ASSERT_EQ(MQ_COPY_DONE, CopyAndWait(engine.get(), receiver, destination, dvd));
    ExpectWellFormedSuccess(receiver);

    std::string why;
    EXPECT_TRUE(TreesEqual(dvd, destination, &why)) << why;
    const auto titles = DvdTitles(destination);
    EXPECT_EQ(DvdTitles(dvd), titles);
    ASSERT_EQ(2u, titles.size());
    EXPECT_NE(titles[0].substr(titles[0].find("length")),
              titles[1].substr(titles[1].find("length")));

    PumpUntilCopiesEnded();
    EXPECT_EQ(1, receiver.finishedCount()) << "nothing follows MSG_COPY_FINISHED";
}

TEST(MelquistCopy, MissingDestinationFoldersAreMadeNestedFoldersCopiedAndLinkedFoldersLeftOut)
{
    const std::string dvd = DvdFixturePath();
    ASSERT_FALSE(dvd.empty());
    TempDir tmp;
    const std::string source = tmp / "src";
    CopyTree(dvd, source);
    ASSERT_TRUE(WritePatternFile(source + "/AUDIO_TS/EXTRA/NOTE.BIN", 70000, 3));
    // A linked folder is not followed: this one would copy the whole disk.
    fs::create_directory_symlink("/", source + "/AUDIO_TS/ROOT");
    const std::string destination = tmp / "not/yet/there";

    Engine engine;
    CopyReceiver receiver;
    ASSERT_EQ(MQ_COPY_DONE, CopyAndWait(engine.get(), receiver, destination, source));
    EXPECT_FALSE(fs::exists(fs::symlink_status(destination + "/AUDIO_TS/ROOT")));
    fs::remove(source + "/AUDIO_TS/ROOT");
    std::string why;
    EXPECT_TRUE(TreesEqual(source, destination, &why)) << why;
}

TEST(MelquistCopy, MessagesGoToTheWindowSetLastAndNoneToAGoneWindow)
{
    const std::string dvd = DvdFixturePath();
    ASSERT_FALSE(dvd.empty());
    TempDir tmp;
    Engine engine;
    CopyReceiver first, second;
    {
        auto gone = std::make_unique<CopyReceiver>();
        MQSetMsgHWnd(engine.get(), gone->window());
    } // the engine keeps a window that no longer exists; sends to it deliver nothing
    ASSERT_EQ(MQ_OK, MQCopyTo(engine.get(), (tmp / "a").c_str(), dvd.c_str()));
    PumpUntilCopiesEnded(); // every message of that copy went to the gone window
    MQSetMsgHWnd(engine.get(), first.window());
    MQSetMsgHWnd(engine.get(), second.window());
    ASSERT_EQ(MQ_COPY_DONE, CopyAndWait(engine.get(), second, tmp / "b", dvd));
    EXPECT_TRUE(first.messages().empty());
}

// ---------------------------------------------------------------------------------------------
// Failures: each gives its own code, exactly once, and never 100 % or success.

using MakeFolders = std::function<bool(const TempDir &tmp, const std::string &dvd,
                                       std::string &destination, std::string &source)>;

struct FailureCase {
    const char *name;
    int32_t expected;
    int32_t reason;      // what MQGetFailure tells
    const char *pathEnd; // how the path it names ends ("" for none)
    // Prepares the folders under tmp from the fixture dvd; returns false when this machine
    // cannot make the case (it is then reported and left out).
    MakeFolders make;
    bool obeyPermissions = false;
    rlim_t fileSizeLimit = 0;
};

// A source that is the fixture with one more entry in its VIDEO_TS, made by add at the path given.
MakeFolders SourceWithEntry(std::function<bool(const std::string &path)> add)
{
    return [add](const TempDir &tmp, const std::string &dvd, std::string &dst, std::string &src) {
        src = tmp / "src";
        dst = tmp / "dst";
        CopyTree(dvd, src);
        return add(src + "/VIDEO_TS/VTS_03_1.VOB");
    };
}

TEST(MelquistCopy, EachFailureGivesItsOwnCode)
{
    const std::string dvd = DvdFixturePath();
    ASSERT_FALSE(dvd.empty());
    const std::string longPath(MQ_MAX_PATH + 1, 'a');
    std::vector<std::unique_ptr<ScopedTmpfs>> mounts;

    const FailureCase cases[] = {
        {"source without VIDEO_TS", MQ_ERR_SOURCE, MQ_WHY_SOURCE_GONE, "/src",
         [](const TempDir &tmp, const std::string &, std::string &dst, std::string &src) {
             src = tmp / "src";
             dst = tmp / "dst";
             return WriteFile(src + "/AUDIO_TS/README", "no video here");
         }},
        {"source that does not exist", MQ_ERR_SOURCE, MQ_WHY_SOURCE_GONE, "/nothing",
         [](const TempDir &tmp, const std::string &, std::string &dst, std::string &src) {
             src = tmp / "nothing";
             dst = tmp / "dst";
             return true;
         }},
        {"VIDEO_TS that is a file", MQ_ERR_SOURCE, MQ_WHY_READ, "/src/VIDEO_TS",
         [](const TempDir &tmp, const std::string &, std::string &dst, std::string &src) {
             src = tmp / "src";
             dst = tmp / "dst";
             return WriteFile(src + "/VIDEO_TS", "not a folder");
         }},
        {"VIDEO_TS that cannot be listed", MQ_ERR_SOURCE, MQ_WHY_READ, "/src/VIDEO_TS",
         [](const TempDir &tmp, const std::string &dvd, std::string &dst, std::string &src) {
             src = tmp / "src";
             dst = tmp / "dst";
             CopyTree(dvd, src);
             return ::chmod((src + "/VIDEO_TS").c_str(), 0) == 0;
         },
         true},
        {"a source file that cannot be read", MQ_ERR_READ, MQ_WHY_READ,
         "/src/VIDEO_TS/VTS_02_0.IFO",
         [](const TempDir &tmp, const std::string &dvd, std::string &dst, std::string &src) {
             src = tmp / "src";
             dst = tmp / "dst";
             CopyTree(dvd, src);
             return ::chmod((src + "/VIDEO_TS/VTS_02_0.IFO").c_str(), 0) == 0;
         },
         true},
        {"a FIFO in the source", MQ_ERR_READ, MQ_WHY_READ, "/src/VIDEO_TS/VTS_03_1.VOB",
         SourceWithEntry(
             [](const std::string &path) { return ::mkfifo(path.c_str(), 0644) == 0; })},
        {"a device in the source", MQ_ERR_READ, MQ_WHY_READ, "/src/VIDEO_TS/VTS_03_1.VOB",
         SourceWithEntry(
             [](const std::string &path) { return ::symlink("/dev/zero", path.c_str()) == 0; })},
        {"destination on a read-only file system", MQ_ERR_WRITE, MQ_WHY_WRITE, "/ro/job",
         [&mounts](const TempDir &tmp, const std::string &dvd, std::string &dst, std::string &src) {
             src = dvd;
             dst = tmp / "ro/job";
             mounts.push_back(std::make_unique<ScopedTmpfs>(tmp / "ro", MS_RDONLY, "size=16m"));
             return mounts.back()->mounted();
         }},
        {"destination folder without write permission", MQ_ERR_WRITE, MQ_WHY_WRITE,
         "/locked/job/VIDEO_TS",
         [](const TempDir &tmp, const std::string &dvd, std::string &dst, std::string &src) {
             src = dvd;
             fs::create_directories(tmp / "locked/job");
             dst = tmp / "locked/job";
             return ::chmod(dst.c_str(), 0555) == 0;
         },
         true},
        {"destination below a regular file", MQ_ERR_WRITE, MQ_WHY_WRITE, "/file/job",
         [](const TempDir &tmp, const std::string &dvd, std::string &dst, std::string &src) {
             src = dvd;
             dst = tmp / "file/job";
             return WriteFile(tmp / "file", "a file, not a folder");
         }},
        {"full destination: a 1 MiB file system", MQ_ERR_FULL, MQ_WHY_FULL, "/small/job",
         [&mounts](const TempDir &tmp, const std::string &dvd, std::string &dst, std::string &src) {
             src = dvd;
             dst = tmp / "small/job";
             mounts.push_back(std::make_unique<ScopedTmpfs>(tmp / "small", 0, "size=1m"));
             return mounts.back()->mounted();
         }},
        {"full destination: files limited to 1 MiB", MQ_ERR_FULL, MQ_WHY_FULL, "/dst",
         [](const TempDir &tmp, const std::string &dvd, std::string &dst, std::string &src) {
             src = dvd;
             dst = tmp / "dst";
             return true;
         },
         false, 1 << 20},
        {"destination path over 511 bytes", MQ_ERR_PARAM, MQ_WHY_OTHER, "",
         [&longPath](const TempDir &, const std::string &dvd, std::string &dst, std::string &src) {
             src = dvd;
             dst = "/tmp/" + longPath;
             return true;
         }},
    };

    for (const FailureCase &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        // The case's file systems go before its folder does, or the folder could not be removed.
        struct Unmount {
            std::vector<std::unique_ptr<ScopedTmpfs>> &mounts;
            ~Unmount() { mounts.clear(); }
        } unmount{mounts};
        std::string destination, source;
        if (!c.make(tmp, dvd, destination, source)) {
            std::printf("[   NOTE   ] left out, this machine cannot make it: %s\n", c.name);
            continue;
        }
        Engine engine;
        CopyReceiver receiver;
        {
            ObeyFilePermissions *obey = c.obeyPermissions ? new ObeyFilePermissions : nullptr;
            std::unique_ptr<FileSizeLimit> limit(
                c.fileSizeLimit ? new FileSizeLimit(c.fileSizeLimit) : nullptr);
            StartCopy(engine.get(), receiver, destination, source);
            EXPECT_TRUE(receiver.WaitFinished());
            delete obey;
        }
        PumpUntilCopiesEnded();
        EXPECT_EQ(c.expected, receiver.result());
        EXPECT_EQ(1, receiver.finishedCount());
        for (int32_t p : receiver.progress())
            EXPECT_LT(p, 100);

        // The reason, for the window to tell, and nothing of the copy left behind.
        const MQ_Failure why = FailureOf(engine.get());
        EXPECT_EQ(1, MQGetFailure(engine.get(), nullptr));
        EXPECT_EQ(c.reason, why.nReason);
        EXPECT_TRUE(EndsWith(why.szPath, c.pathEnd)) << why.szPath;
        EXPECT_EQ(*c.pathEnd == '\0', why.szPath[0] == '\0') << why.szPath;
        EXPECT_EQ(1, why.bRemoved);
        if (c.reason == MQ_WHY_FULL) {
            const uint64_t size = TreeBytes(source);
            EXPECT_EQ(int32_t((size + (1 << 20) - 1) >> 20), why.nNeededMiB);
            if (!c.fileSizeLimit) { // a 1 MiB file system, all of it free again
                EXPECT_EQ(1, why.nFreeMiB);
            }
        }
        std::error_code ec;
        if (fs::is_directory(destination, ec)) {
            EXPECT_TRUE(Entries(destination).empty())
                << "left in the destination: " << *Entries(destination).begin();
        }
    }
}

TEST(MelquistCopy, NullArguments)
{
    EXPECT_EQ(MQ_ERR_PARAM, MQCopyTo(nullptr, "/tmp", "/tmp"));
    MQSetMsgHWnd(nullptr, nullptr);
    MQPauseCopyTo(nullptr);
    MQResumeCopyTo(nullptr);
    MQCancelCopyTo(nullptr);
    MQDestroy(nullptr);

    Engine engine;
    CopyReceiver receiver;
    MQSetMsgHWnd(engine.get(), receiver.window());
    ASSERT_EQ(MQ_OK, MQCopyTo(engine.get(), nullptr, "/tmp"));
    ASSERT_TRUE(receiver.WaitFinished());
    EXPECT_EQ(MQ_ERR_PARAM, receiver.result());
}

// ---------------------------------------------------------------------------------------------
// A copy never writes into its own source: a destination that is the source or lies inside it,
// however its path names it, is refused before anything is written.

TEST(MelquistCopy, ADestinationInsideTheSourceIsRefusedAndTheSourceStaysAsItWas)
{
    const std::string dvd = DvdFixturePath();
    ASSERT_FALSE(dvd.empty());
    struct Case {
        const char *name;
        const char *destination; // relative to the source folder's parent; "src" is the source
    } const cases[] = {
        {"the source itself (its parent chosen, the job named after it)", "src"},
        {"the source's VIDEO_TS", "src/VIDEO_TS"},
        {"a folder still to be made inside the source", "src/inner/job"},
        {"the source through a link to it", "link/job"},
        {"the source through a path that climbs back into it", "other/../src/VIDEO_TS/dvd"},
        {"inside the folder that the source's VIDEO_TS links to", "videos/job"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        const std::string source = tmp / "src";
        CopyTree(dvd, source);
        fs::create_directory(tmp / "other");
        fs::create_directory_symlink(source, tmp / "link");
        if (std::string(c.destination).rfind("videos", 0) == 0) {
            // VIDEO_TS is a link to a folder beside the source, as a disc image mounted apart.
            fs::rename(source + "/VIDEO_TS", tmp / "videos");
            fs::create_directory_symlink(tmp / "videos", source + "/VIDEO_TS");
        }
        const std::set<std::string> before = Entries(tmp.path());

        Engine engine;
        CopyReceiver receiver;
        EXPECT_EQ(MQ_ERR_INTO_SOURCE,
                  CopyAndWait(engine.get(), receiver, tmp / c.destination, source));
        EXPECT_TRUE(receiver.progress().empty());
        const MQ_Failure why = FailureOf(engine.get());
        EXPECT_EQ(MQ_WHY_INTO_SOURCE, why.nReason);
        EXPECT_EQ(source, why.szPath);
        EXPECT_EQ(before, Entries(tmp.path())) << "the copy wrote something";
        std::string why2;
        EXPECT_TRUE(TreesEqual(dvd + "/VIDEO_TS", source + "/VIDEO_TS", &why2)) << why2;
    }
}

// Beside the source, and into a folder whose VIDEO_TS is a link to the source's, the copy runs:
// it replaces the link and leaves the source as it was.
TEST(MelquistCopy, ADestinationBesideTheSourceIsCopiedInto)
{
    const std::string dvd = DvdFixturePath();
    ASSERT_FALSE(dvd.empty());
    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "VIDEO_TS linked to the source's" : "a folder beside");
        TempDir tmp;
        const std::string source = tmp / "src";
        CopyTree(dvd, source);
        const std::string destination = tmp / "srcCopy"; // its name begins like the source's
        if (linked) {
            fs::create_directories(destination);
            fs::create_directory_symlink(source + "/VIDEO_TS", destination + "/VIDEO_TS");
        }
        Engine engine;
        CopyReceiver receiver;
        EXPECT_EQ(MQ_COPY_DONE, CopyAndWait(engine.get(), receiver, destination, source));
        EXPECT_EQ(0, MQGetFailure(engine.get(), nullptr));
        std::string why;
        EXPECT_TRUE(TreesEqual(dvd, source, &why)) << why;
        EXPECT_TRUE(TreesEqual(dvd, destination, &why)) << why;
    }
}

// ---------------------------------------------------------------------------------------------
// What already stands in the destination is replaced by the copied file or folder, never followed
// or written through, and nothing outside the destination changes.

TEST(MelquistCopy, EntriesInTheDestinationAreReplacedNeverWrittenThrough)
{
    const std::string dvd = DvdFixturePath();
    ASSERT_FALSE(dvd.empty());
    const std::string kOutside = "a file outside the destination";
    struct Case {
        const char *name;
        const char *entry; // in the destination, made by make
        // Makes entry at path, with whatever it points at under tmp/outside.
        std::function<bool(const std::string &path, const std::string &outside)> make;
    } const cases[] = {
        {"a link to a file outside", "VIDEO_TS/VTS_01_1.VOB",
         [](const std::string &path, const std::string &outside) {
             return ::symlink((outside + "/file").c_str(), path.c_str()) == 0;
         }},
        {"a hard link to a file outside", "VIDEO_TS/VTS_01_1.VOB",
         [](const std::string &path, const std::string &outside) {
             return ::link((outside + "/file").c_str(), path.c_str()) == 0;
         }},
        {"a link to /dev/null", "VIDEO_TS/VTS_02_1.VOB",
         [](const std::string &path, const std::string &) {
             return ::symlink("/dev/null", path.c_str()) == 0;
         }},
        {"a FIFO", "VIDEO_TS/VTS_02_1.VOB",
         [](const std::string &path, const std::string &) {
             return ::mkfifo(path.c_str(), 0644) == 0;
         }},
        {"a VIDEO_TS linked to a folder outside", "VIDEO_TS",
         [](const std::string &path, const std::string &outside) {
             return ::symlink(outside.c_str(), path.c_str()) == 0;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        const std::string outside = tmp / "outside";
        const std::string destination = tmp / "job";
        ASSERT_TRUE(WriteFile(outside + "/file", kOutside));
        fs::create_directories(destination + "/VIDEO_TS");
        const std::string entry = destination + "/" + c.entry;
        fs::remove(entry);
        ASSERT_TRUE(c.make(entry, outside));

        Engine engine;
        CopyReceiver receiver;
        StartCopy(engine.get(), receiver, destination, dvd);
        const bool ended = receiver.WaitFinished(20s);
        EXPECT_TRUE(ended) << "the copy hangs";
        if (!ended && fs::is_fifo(entry)) {
            // Lets a copy that writes into the FIFO run out, so that the engine can go.
            std::thread([entry] {
                std::ifstream drain(entry, std::ios::binary);
                drain.ignore(std::numeric_limits<std::streamsize>::max());
            }).detach();
            receiver.WaitFinished(20s);
        }
        EXPECT_EQ(MQ_COPY_DONE, receiver.result());
        // The copy's own file or folder, not a link to one.
        EXPECT_EQ(fs::status(dvd + "/" + c.entry).type(), fs::symlink_status(entry).type());
        EXPECT_EQ(fs::file_type::directory, fs::symlink_status(destination + "/VIDEO_TS").type());
        std::string why;
        EXPECT_TRUE(TreesEqual(dvd, destination, &why)) << why;
        EXPECT_TRUE(ReadFile(outside + "/file") == kOutside) << "the file outside changed";
        EXPECT_EQ(1, std::distance(fs::directory_iterator(outside), fs::directory_iterator()))
            << "the copy wrote into the folder outside";
    }
}

// ---------------------------------------------------------------------------------------------
// A copy writes through the folders it holds open, so it goes on when they are taken away from
// the destination meanwhile; it succeeds only while what it wrote is still at the destination.

TEST(MelquistCopy, SucceedsOnlyWhileWhatItWroteIsStillAtTheDestination)
{
    TempDir source;
    ASSERT_TRUE(WritePatternFile(source / "VIDEO_TS/VIDEO_TS.IFO", 12288, 1));
    ASSERT_TRUE(WritePatternFile(source / "VIDEO_TS/VTS_01_1.VOB", 2u << 20, 2));
    // The last file, the one the copy is held in: every folder is made and no name is made after
    // the change, so that nothing but a check at the end can see it.
    ASSERT_TRUE(WritePatternFile(source / "AUDIO_TS/ATS_01_1.AOB", 32u << 20, 3));
    const uint64_t heldAt = TreeBytes(source / "VIDEO_TS") + (8u << 20);
    const std::string kMarker = "not the copy's";

    struct Case {
        const char *name;
        int32_t expected;
        // Changes the destination of the held copy; tmp/other is free for it.
        std::function<void(const std::string &destination, const std::string &other)> change;
        // Where the change put a folder of its own, holding only "marker"; "" for none.
        const char *foreign = "";
    } const cases[] = {
        {"nothing changes", MQ_COPY_DONE, [](const std::string &, const std::string &) {}},
        {"VIDEO_TS removed", MQ_ERR_WRITE,
         [](const std::string &dst, const std::string &) { fs::remove_all(dst + "/VIDEO_TS"); }},
        {"VIDEO_TS moved out of the destination", MQ_ERR_WRITE,
         [](const std::string &dst, const std::string &other) {
             fs::rename(dst + "/VIDEO_TS", other);
         }},
        {"VIDEO_TS replaced by another folder of that name", MQ_ERR_WRITE,
         [](const std::string &dst, const std::string &other) {
             fs::rename(dst + "/VIDEO_TS", other);
             fs::create_directory(dst + "/VIDEO_TS");
         },
         "VIDEO_TS"},
        {"AUDIO_TS, being written, removed", MQ_ERR_WRITE,
         [](const std::string &dst, const std::string &) { fs::remove_all(dst + "/AUDIO_TS"); }},
        {"a finished file removed", MQ_ERR_WRITE,
         [](const std::string &dst, const std::string &) {
             fs::remove(dst + "/VIDEO_TS/VIDEO_TS.IFO");
         }},
        {"the file being written removed", MQ_ERR_WRITE,
         [](const std::string &dst, const std::string &) {
             fs::remove(dst + "/AUDIO_TS/ATS_01_1.AOB");
         }},
        {"the whole destination removed", MQ_ERR_WRITE,
         [](const std::string &dst, const std::string &) { fs::remove_all(dst); }},
        {"the destination replaced by another folder of that name", MQ_ERR_WRITE,
         [](const std::string &dst, const std::string &other) {
             fs::rename(dst, other);
             fs::create_directory(dst);
         },
         "."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        const std::string destination = tmp / "job";
        Engine engine;
        CopyReceiver receiver;
        {
            CopyHold hold(heldAt);
            StartCopy(engine.get(), receiver, destination, source.path());
            ASSERT_EQ(MQ_TEST_HELD, CopyHold::WaitStill());
            ASSERT_FALSE(receiver.finished());
            ASSERT_LT(TreeBytes(destination), TreeBytes(source.path()));
            c.change(destination, tmp / "other");
            if (*c.foreign) {
                ASSERT_TRUE(WriteFile(destination + "/" + c.foreign + "/marker", kMarker));
            }
        }
        ASSERT_TRUE(receiver.WaitFinished());
        PumpUntilCopiesEnded();
        EXPECT_EQ(c.expected, receiver.result());
        EXPECT_EQ(1, receiver.finishedCount());
        std::string why;
        if (c.expected == MQ_COPY_DONE) {
            ExpectWellFormedSuccess(receiver);
            EXPECT_TRUE(TreesEqual(source.path(), destination, &why)) << why;
            continue;
        }
        for (int32_t p : receiver.progress())
            EXPECT_LT(p, 100);
        if (*c.foreign) {
            // What stands there now is not the copy's: it is left as it was found.
            const std::string folder = destination + "/" + c.foreign;
            EXPECT_EQ(1, std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
            EXPECT_TRUE(ReadFile(folder + "/marker") == kMarker);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Large copies, held by the engine's test gate where a test acts on them: progress pacing, pause,
// resume and cancel.

class MelquistLargeCopy : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        s_source = new TempDir("melquist-large");
        const std::string video = *s_source / "VIDEO_TS";
        ASSERT_TRUE(WritePatternFile(video + "/VIDEO_TS.IFO", 12288, 1));
        ASSERT_TRUE(WritePatternFile(video + "/VTS_01_0.IFO", 12288, 2));
        ASSERT_TRUE(WritePatternFile(video + "/VTS_01_1.VOB", kFirstVob, 3));
        ASSERT_TRUE(WritePatternFile(video + "/VTS_01_2.VOB", kSecondVob, 4));
        s_total = TreeBytes(s_source->path());
    }
    static void TearDownTestSuite()
    {
        delete s_source;
        s_source = nullptr;
    }
    static std::string Source() { return s_source->path(); }

    // Waits until the copy is held by hold, with the first VOB part way written.
    static void WaitUntilHeld(CopyReceiver &receiver, const std::string &destination)
    {
        ASSERT_EQ(MQ_TEST_HELD, CopyHold::WaitStill());
        ASSERT_FALSE(receiver.finished());
        ASSERT_LT(TreeBytes(destination), s_total);
    }
    // Some blocks into the first VOB, whatever the engine's block size.
    static constexpr uint64_t kHeldAt = 24u << 20;

    // The gate, not the size, keeps a copy running while a test acts on it: the sizes only give
    // each path its place. The first VOB is larger than the engine's write-back window (64 MiB,
    // how far behind its writes the copy waits for the disk), so that its last blocks are copied
    // on that path, and holds both kHeldAt and the half of the copy at which the progress test
    // holds. The second VOB is not begun when a copy held in the first is stopped.
    static constexpr uint64_t kFirstVob = 80u << 20;
    static constexpr uint64_t kSecondVob = 6u << 20;
    static TempDir *s_source;
    static uint64_t s_total;
};

TempDir *MelquistLargeCopy::s_source = nullptr;
uint64_t MelquistLargeCopy::s_total = 0;

TEST_F(MelquistLargeCopy, ProgressRisesAtMostTenTimesASecondAndReaches100OnlyAfterTheLastByte)
{
    TempDir tmp;
    const std::string destination = tmp / "job";
    Engine engine;
    CopyReceiver receiver;
    uint64_t bytesAt100 = 0;
    receiver.onMessage = [&](const CopyMessage &m) {
        if (m.msg == MSG_COPY_PROGRESS && m.value == 100)
            bytesAt100 = TreeBytes(destination);
    };
    const auto start = std::chrono::steady_clock::now();
    {
        // Held half way for longer than the tenth of a second between reports, so that one falls
        // between the first and the last however fast the disk is.
        CopyHold hold(s_total / 2);
        StartCopy(engine.get(), receiver, destination, Source());
        ASSERT_EQ(MQ_TEST_HELD, CopyHold::WaitStill());
        const auto held = std::chrono::steady_clock::now();
        PumpUntil([held] { return std::chrono::steady_clock::now() - held > 150ms; }, 1s);
    }
    ASSERT_TRUE(receiver.WaitFinished());
    ExpectWellFormedSuccess(receiver);
    EXPECT_EQ(s_total, bytesAt100);

    // Measured from the start, so that messages delivered late in a bunch do not shorten it.
    const double seconds =
        std::chrono::duration<double>(receiver.messages().back().at - start).count();
    const size_t updates = receiver.progress().size();
    EXPECT_GT(updates, 2u) << "a copy of " << s_total << " bytes reports on its way";
    EXPECT_LE(updates, static_cast<size_t>(seconds * 10) + 3) << "over " << seconds << " s";
    std::string why;
    EXPECT_TRUE(TreesEqual(Source(), destination, &why)) << why;
}

TEST_F(MelquistLargeCopy, PauseHoldsTheCopyAndResumeCarriesItToTheEnd)
{
    TempDir tmp;
    const std::string destination = tmp / "job";
    Engine engine;
    CopyReceiver receiver;
    {
        CopyHold hold(kHeldAt);
        StartCopy(engine.get(), receiver, destination, Source());
        WaitUntilHeld(receiver, destination);

        MQPauseCopyTo(engine.get());
        // Let on, a copy that did not pause would run to its next block and be held there.
        CopyHold::StepOn();
        ASSERT_EQ(MQ_TEST_PAUSED, CopyHold::WaitStill()) << "the copy went on";
        EXPECT_EQ(MQTestHeldBytes(), TreeBytes(destination)) << "the pause came at the next block";
    }
    // Released from the hold, it still waits for the resume.
    EXPECT_EQ(MQ_TEST_PAUSED, MQTestWaitStill(0));
    MQResumeCopyTo(engine.get());
    ASSERT_TRUE(receiver.WaitFinished());
    ExpectWellFormedSuccess(receiver);
    std::string why;
    EXPECT_TRUE(TreesEqual(Source(), destination, &why)) << why;
}

// A cancelled copy removes every file and folder it made, the folders it made for its
// destination included, and nothing else: what stood in the destination before stays.
TEST_F(MelquistLargeCopy, CancelEndsSilentlyAndRemovesWhatItMadeOnly)
{
    const std::string dvd = DvdFixturePath();
    ASSERT_FALSE(dvd.empty());
    enum class Stop { Cancel, CancelWhilePaused, Destroy };
    const struct {
        const char *name;
        Stop how;
        bool existing;   // the destination holds a VIDEO_TS and files of the user's already
        uint64_t heldAt; // where the copy is held when it is stopped
    } cases[] = {
        {"cancel", Stop::Cancel, false, kHeldAt},
        {"cancel while paused", Stop::CancelWhilePaused, false, kHeldAt},
        {"destroy the engine", Stop::Destroy, false, kHeldAt},
        {"cancel, into a folder of the user's", Stop::Cancel, true, kHeldAt},
        {"cancel once every byte is written", Stop::Cancel, true, s_total},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        const std::string destination = tmp / "made/job";
        if (c.existing) {
            ASSERT_TRUE(WriteFile(destination + "/notes.txt", "the user's"));
            ASSERT_TRUE(WriteFile(destination + "/VIDEO_TS/mine.txt", "the user's too"));
            fs::create_directory(destination + "/VIDEO_TS/empty");
        }
        const std::set<std::string> before = Entries(tmp.path());
        void *engine = MQCreate();
        CopyReceiver receiver;
        {
            // No event loop runs meanwhile: every message of the copy is still on its way.
            CopyHold hold(c.heldAt);
            StartCopy(engine, receiver, destination, Source());
            if (c.heldAt < s_total) {
                WaitUntilHeld(receiver, destination);
            } else {
                ASSERT_EQ(MQ_TEST_HELD, CopyHold::WaitStill());
                ASSERT_TRUE(FilesEqual(Source() + "/VIDEO_TS/VTS_01_2.VOB",
                                       destination + "/VIDEO_TS/VTS_01_2.VOB"))
                    << "held with the copy complete";
            }
            if (c.how == Stop::CancelWhilePaused) {
                MQPauseCopyTo(engine);
                CopyHold::StepOn();
                ASSERT_EQ(MQ_TEST_PAUSED, CopyHold::WaitStill());
            }
            if (c.how == Stop::Destroy)
                MQDestroy(engine);
            else
                MQCancelCopyTo(engine);
            // The cancel waited for the copy thread, held or paused as it was.
            EXPECT_EQ(MQ_TEST_IDLE, MQTestWaitStill(0)) << "the copy runs on after the cancel";
        }
        PumpUntilCopiesEnded();
        EXPECT_TRUE(receiver.messages().empty())
            << "a message of the cancelled copy came after the cancel";
        EXPECT_EQ(before, Entries(tmp.path())) << "the copy left its files, or took others'";
        if (c.existing) {
            EXPECT_EQ("the user's", ReadFile(destination + "/notes.txt"));
            EXPECT_EQ("the user's too", ReadFile(destination + "/VIDEO_TS/mine.txt"));
        }

        if (c.how != Stop::Destroy) {
            const MQ_Failure why = FailureOf(engine);
            EXPECT_EQ(MQ_WHY_CANCELLED, why.nReason);
            EXPECT_EQ(1, why.bRemoved);
            CopyReceiver next;
            EXPECT_EQ(MQ_COPY_DONE, CopyAndWait(engine, next, tmp / "next", dvd))
                << "the engine takes the next copy";
            ExpectWellFormedSuccess(next);
            MQDestroy(engine);
        }
    }
}

TEST_F(MelquistLargeCopy, CancelDropsAResultAlreadyOnItsWay)
{
    const std::string dvd = DvdFixturePath();
    ASSERT_FALSE(dvd.empty());
    TempDir tmp;
    Engine engine;
    CopyReceiver receiver;
    StartCopy(engine.get(), receiver, tmp / "job", dvd);
    // No event loop runs: once the copy thread is gone, its messages, the result among them, wait
    // in the GUI thread's queue.
    ASSERT_EQ(MQ_TEST_IDLE, CopyHold::WaitStill());
    ASSERT_TRUE(TreesEqual(dvd, tmp / "job"));
    MQCancelCopyTo(engine.get());
    PumpUntilCopiesEnded();
    EXPECT_TRUE(receiver.messages().empty());
    // The copy had ended well before the cancel: it stays, and the engine says so.
    EXPECT_EQ(0, MQGetFailure(engine.get(), nullptr));
    EXPECT_TRUE(TreesEqual(dvd, tmp / "job"));
}

TEST_F(MelquistLargeCopy, ASourceFileCutShortWhileCopiedIsAReadError)
{
    constexpr uint64_t kSize = 16u << 20;
    TempDir tmp;
    const std::string vob = tmp / "src/VIDEO_TS/VTS_01_1.VOB";
    ASSERT_TRUE(WritePatternFile(vob, kSize, 9));
    const std::string copy = tmp / "job/VIDEO_TS/VTS_01_1.VOB";
    Engine engine;
    CopyReceiver receiver;
    {
        // Held with the file open, past the point it is cut at, and half of it still to read.
        CopyHold hold(8u << 20);
        StartCopy(engine.get(), receiver, tmp / "job", tmp / "src");
        ASSERT_EQ(MQ_TEST_HELD, CopyHold::WaitStill());
        ASSERT_LT(TreeBytes(tmp / "job"), kSize);
        ASSERT_EQ(0, ::truncate(vob.c_str(), 1 << 20));
    }
    ASSERT_TRUE(receiver.WaitFinished());
    EXPECT_EQ(MQ_ERR_READ, receiver.result());
    EXPECT_FALSE(FileExists(copy));
    const MQ_Failure why = FailureOf(engine.get());
    EXPECT_EQ(MQ_WHY_READ, why.nReason);
    EXPECT_TRUE(EndsWith(why.szPath, "/src/VIDEO_TS/VTS_01_1.VOB")) << why.szPath;
}

// A file of the copy that cannot be removed (made immutable meanwhile) stays, and the engine says
// that some of the copy is left.
TEST_F(MelquistLargeCopy, ACancelledCopyThatCannotAllBeRemovedSaysSo)
{
    TempDir tmp;
    const std::string destination = tmp / "job";
    const std::string pinned = destination + "/VIDEO_TS/VIDEO_TS.IFO";
    void *engine = MQCreate();
    CopyReceiver receiver;
    bool immutable = false;
    {
        CopyHold hold(kHeldAt);
        StartCopy(engine, receiver, destination, Source());
        WaitUntilHeld(receiver, destination);
        const int fd = ::open(pinned.c_str(), O_RDONLY | O_CLOEXEC);
        int flags = 0;
        immutable = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                    (flags |= FS_IMMUTABLE_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
        if (fd >= 0)
            ::close(fd);
        MQCancelCopyTo(engine);
    }
    const MQ_Failure why = FailureOf(engine);
    MQDestroy(engine);
    if (!immutable)
        GTEST_SKIP() << "this file system keeps no immutable files";
    const int fd = ::open(pinned.c_str(), O_RDONLY | O_CLOEXEC);
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        flags &= ~FS_IMMUTABLE_FL;
        ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    ::close(fd);
    EXPECT_EQ(MQ_WHY_CANCELLED, why.nReason);
    EXPECT_EQ(0, why.bRemoved);
    EXPECT_EQ(Entries(destination), (std::set<std::string>{"VIDEO_TS", "VIDEO_TS/VIDEO_TS.IFO"}));
}

// The source taken away during the copy (a disc taken out): the reason is the source's absence.
TEST_F(MelquistLargeCopy, ASourceTakenAwayWhileCopiedIsTheSourceGone)
{
    TempDir tmp;
    const std::string source = tmp / "src";
    CopyTree(Source(), source);
    Engine engine;
    CopyReceiver receiver;
    {
        CopyHold hold(kHeldAt);
        StartCopy(engine.get(), receiver, tmp / "job", source);
        WaitUntilHeld(receiver, tmp / "job");
        fs::rename(source, tmp / "away");
    }
    ASSERT_TRUE(receiver.WaitFinished());
    EXPECT_EQ(MQ_ERR_READ, receiver.result());
    const MQ_Failure why = FailureOf(engine.get());
    EXPECT_EQ(MQ_WHY_SOURCE_GONE, why.nReason);
    EXPECT_EQ(source, why.szPath);
    EXPECT_EQ(1, why.bRemoved);
    EXPECT_FALSE(fs::exists(tmp / "job"));
}

} // namespace
