// The burn engine of the disc-recording layer: genisoimage streamed through libburn into virtual
// burners, verified, ejected; and every way a burn can fail.
#include "BurnTestSupport.h"
#include "OpenLatch.h"

#include "DRBurn.h"
#include "DRErase.h"
#include "DRBurner.h"
#include "DRTrack.h"
#include "VirtualBurner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{

const std::vector<std::string> kStateOrder = {
    kDRStatusStatePreparing,  kDRStatusStateSessionOpen, kDRStatusStateTrackOpen,
    kDRStatusStateTrackWrite, kDRStatusStateTrackClose,  kDRStatusStateSessionClose,
    kDRStatusStateFinishing,  kDRStatusStateVerifying,   kDRStatusStateDone,
};

int rank(const std::string &state)
{
    auto it = std::find(kStateOrder.begin(), kStateOrder.end(), state);
    return it == kStateOrder.end() ? -1 : static_cast<int>(it - kStateOrder.begin());
}

// Polls a burn to its end, keeping each state change.
struct BurnRun {
    std::vector<std::string> states;
    DRBurnStatusSnapshot last;
    bool ended = false;
};

BurnRun Follow(const std::shared_ptr<DRBurn> &burn,
               const std::function<void(const DRBurnStatusSnapshot &)> &onPoll = nullptr)
{
    BurnRun run;
    run.ended = WaitFor([&] {
        run.last = burn->status();
        if (run.states.empty() || run.states.back() != run.last.state)
            run.states.push_back(run.last.state);
        if (onPoll)
            onPoll(run.last);
        return burn->isFinished();
    });
    run.last = burn->status();
    if (run.states.back() != run.last.state)
        run.states.push_back(run.last.state);
    return run;
}

std::shared_ptr<DRBurn> StartBurn(const QString &burner, const std::shared_ptr<DRTrack> &track,
                                  DRBurnProperties props = {},
                                  DRBurn::ReadBackFilter filter = nullptr)
{
    std::shared_ptr<DRBurn> burn = DRBurn::create(DRDevice::makeVirtual(burner));
    if (!burn)
        return nullptr;
    burn->setProperties(props);
    if (filter)
        burn->setReadBackFilter(filter);
    if (!burn->writeLayout(track))
        return nullptr;
    return burn;
}

// No child process (genisoimage) is left behind, running or unreaped.
bool NoChildrenLeft()
{
    return WaitFor([] { return waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD; }, 5000);
}

class BurnTest : public ::testing::Test
{
  protected:
    QTemporaryDir dir;
    QString root() const { return dir.path() + QStringLiteral("/burners"); }
    QString source() const { return dir.path() + QStringLiteral("/source"); }
};

TEST(DRTrackTest, MissingFolderOrImageMakesNoTrack)
{
    QString error;
    EXPECT_EQ(DRTrack::trackForRootFolder("/nonexistent/folder", "X", &error), nullptr);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(DRTrack::trackForImageFile("/nonexistent/image.iso", &error), nullptr);
    EXPECT_EQ(DRTrack::trackForImageFile(QDir::tempPath(), &error), nullptr);
}

// The stream of a folder, read to its end as libburn reads it (a sector at a time), with the
// checksums taken on the way: once as it runs (genisoimage behind stdbuf) and once with a PATH
// that holds genisoimage alone, where genisoimage is started as it is.
TEST_F(BurnTest, FolderStreamDeliversTheWholeImageWithItsBlockChecksums)
{
    MakeDvdLikeFolder(source(), 500 * 1024 + 3);
    const QString bare = dir.path() + QStringLiteral("/bare-path");
    ASSERT_TRUE(QDir().mkpath(bare));
    const QString genisoimage = QStandardPaths::findExecutable(QStringLiteral("genisoimage"));
    ASSERT_FALSE(genisoimage.isEmpty());
    ASSERT_TRUE(QFile::link(genisoimage, bare + QStringLiteral("/genisoimage")));
    const QByteArray path = qgetenv("PATH");

    for (const QByteArray &searchPath : {path, QFile::encodeName(bare)}) {
        SCOPED_TRACE(searchPath.toStdString());
        std::shared_ptr<DRTrack> track = DRTrack::trackForRootFolder(source(), "STREAM");
        ASSERT_NE(track, nullptr);
        qputenv("PATH", searchPath);
        QString error;
        const bool opened = track->open(true, &error);
        qputenv("PATH", path);
        ASSERT_TRUE(opened) << error.toStdString();

        QByteArray image;
        char sector[DRTrack::kSectorBytes];
        qint64 n;
        while ((n = track->read(sector, sizeof sector)) > 0)
            image.append(sector, static_cast<int>(n));
        EXPECT_EQ(n, 0);
        EXPECT_TRUE(track->close(&error)) << error.toStdString();
        ASSERT_EQ(image.size(), track->trackBytes());
        EXPECT_EQ(image.mid(32769, 5), QByteArray("CD001"));

        const qint64 block = DRTrack::kChecksumBlockBytes;
        std::vector<quint32> expected;
        for (qint64 at = 0; at < track->imageBytes(); at += block)
            expected.push_back(DRTrack::blockChecksum(image.constData() + at,
                                                      std::min(block, track->imageBytes() - at)));
        EXPECT_GT(expected.size(), 3u);
        EXPECT_EQ(track->blockChecksums(), expected);

        // The sort list reached genisoimage: the DVD-Video files lie in their standard order.
        const QString file = dir.path() + QStringLiteral("/stream.iso");
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_EQ(out.write(image), image.size());
        out.close();
        std::istringstream listing(RunProgram("isoinfo", {"-l", "-i", file.toStdString()}));
        std::map<std::string, long> extents;
        std::string line;
        while (std::getline(listing, line)) {
            const size_t open = line.find('['), close = line.find(']');
            if (open != std::string::npos && close != std::string::npos)
                extents[line.substr(close + 3, line.find(';') - close - 3)] =
                    std::stol(line.substr(open + 1));
        }
        const char *order[] = {"VIDEO_TS.IFO", "VIDEO_TS.VOB", "VIDEO_TS.BUP", "VTS_01_0.IFO",
                               "VTS_01_1.VOB", "VTS_01_2.VOB", "VTS_01_0.BUP"};
        for (size_t i = 1; i < std::size(order); ++i) {
            ASSERT_TRUE(extents.count(order[i - 1]) && extents.count(order[i])) << listing.str();
            EXPECT_LT(extents[order[i - 1]], extents[order[i]]) << order[i];
        }
    }
    EXPECT_TRUE(NoChildrenLeft());
}

// A folder and a volume name that look like options stay what they are.
TEST_F(BurnTest, FolderBurnIsVerifiedEjectedAndReadable)
{
    const QString burner = MakeVirtualBurner(root(), "Burner A");
    const QString folder = dir.path() + "/-o evil --dev=x";
    MakeDvdLikeFolder(folder, 300 * 1024 + 17);
    const QByteArray volume = "-quiet";
    std::shared_ptr<DRTrack> track = DRTrack::trackForRootFolder(folder, volume);
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->trackBytes() % (32 * 1024), 0);

    std::shared_ptr<DRBurn> burn = StartBurn(burner, track);
    ASSERT_NE(burn, nullptr);
    const BurnRun run = Follow(burn);
    ASSERT_TRUE(run.ended);
    ASSERT_EQ(run.last.state, kDRStatusStateDone) << run.last.error.toStdString();
    for (size_t i = 1; i < run.states.size(); ++i)
        EXPECT_LT(rank(run.states[i - 1]), rank(run.states[i])) << run.states[i];

    const QString ejected = burner + "/ejected.img";
    EXPECT_FALSE(QFileInfo::exists(burner + "/disc.img"));
    ASSERT_TRUE(QFileInfo::exists(ejected));
    EXPECT_EQ(QFileInfo(ejected).size(), track->trackBytes());
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/evil"));

    const std::vector<std::string> files = JolietFiles(ejected);
    EXPECT_NE(std::find(files.begin(), files.end(), "/VIDEO_TS/VTS_01_2.VOB"), files.end());
    EXPECT_NE(std::find(files.begin(), files.end(), "/AUDIO_TS"), files.end());
    QFile original(folder + "/VIDEO_TS/VTS_01_2.VOB");
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    EXPECT_EQ(ExtractFile(ejected, "/VIDEO_TS/VTS_01_2.VOB"), original.readAll());
    const std::string pvd = RunProgram("isoinfo", {"-d", "-i", ejected.toStdString()});
    EXPECT_NE(pvd.find("Volume id: -quiet"), std::string::npos) << pvd;
    EXPECT_TRUE(NoChildrenLeft());
}

TEST_F(BurnTest, BurnWithoutVerificationLeavesTheDiscInPlace)
{
    const QString burner = MakeVirtualBurner(root(), "B");
    MakeDvdLikeFolder(source(), 64 * 1024);
    std::shared_ptr<DRTrack> track = DRTrack::trackForRootFolder(source(), "KEEP");
    ASSERT_NE(track, nullptr);
    DRBurnProperties props;
    props.verify = false;
    props.eject = false;
    const BurnRun run = Follow(StartBurn(burner, track, props));
    ASSERT_EQ(run.last.state, kDRStatusStateDone) << run.last.error.toStdString();
    EXPECT_EQ(std::find(run.states.begin(), run.states.end(), kDRStatusStateVerifying),
              run.states.end());
    EXPECT_FALSE(QFileInfo::exists(burner + "/ejected.img"));
    EXPECT_EQ(QFileInfo(burner + "/disc.img").size(), track->trackBytes());
}

// A burn let go while it writes goes on to its end and then ends on its own thread, which cannot
// join itself: the next burn's start joins it.
TEST_F(BurnTest, BurnLetGoWhileItRunsEndsOnItsOwnThread)
{
    const QString burner = MakeVirtualBurner(root(), "B", 0, 4000);
    MakeDvdLikeFolder(source(), 300 * 1024);
    std::shared_ptr<DRTrack> track = DRTrack::trackForRootFolder(source(), "GONE");
    ASSERT_NE(track, nullptr);
    std::shared_ptr<DRBurn> burn = StartBurn(burner, track);
    ASSERT_NE(burn, nullptr);
    const std::weak_ptr<DRBurn> held = burn;
    burn.reset(); // about half a second before the write, kept to 4,000 kB/s, is through
    ASSERT_TRUE(WaitFor([&] { return held.expired(); }));
    EXPECT_EQ(QFileInfo(burner + "/ejected.img").size(), track->trackBytes());

    const QString next = MakeVirtualBurner(root(), "C");
    const BurnRun run = Follow(StartBurn(next, DRTrack::trackForRootFolder(source(), "NEXT")));
    EXPECT_EQ(run.last.state, kDRStatusStateDone) << run.last.error.toStdString();
}

TEST_F(BurnTest, ImageFileBurnCopiesTheImageAndPadsIt)
{
    const QString burner = MakeVirtualBurner(root(), "C");
    const QString image = dir.path() + "/odd.img";
    QFile file(image);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QByteArray bytes(100 * 1000 + 3, 'x'); // not a whole number of sectors
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7);
    file.write(bytes);
    file.close();

    std::shared_ptr<DRTrack> track = DRTrack::trackForImageFile(image);
    ASSERT_NE(track, nullptr);
    const BurnRun run = Follow(StartBurn(burner, track));
    ASSERT_EQ(run.last.state, kDRStatusStateDone) << run.last.error.toStdString();
    QFile burnt(burner + "/ejected.img");
    ASSERT_TRUE(burnt.open(QIODevice::ReadOnly));
    const QByteArray disc = burnt.readAll();
    ASSERT_EQ(disc.size(), 32 * 1024 * 4);
    EXPECT_EQ(disc.left(bytes.size()), bytes);
    EXPECT_EQ(disc.mid(bytes.size()), QByteArray(disc.size() - bytes.size(), '\0'));
}

// The image must end exactly where genisoimage measured it, and genisoimage must end well. A
// genisoimage on PATH that grows a file of the folder after the measure, or that fails once it
// has written the image, stands in for a folder that changes during the burn and for a failing
// genisoimage: the burn fails, never reported done with a disc that ends early.
struct StreamEndCase {
    const char *name;
    const char *script; // run for the image itself, after the measure; $REAL is genisoimage
};

// Puts a stand-in genisoimage first on PATH while it lives: the size run (-print-size) is the real
// genisoimage's, the image itself comes from script, in which $REAL names the real one.
class StandInGenisoimage
{
  public:
    StandInGenisoimage(const QString &bin, const QByteArray &script) : m_path(qgetenv("PATH"))
    {
        const QString real = QStandardPaths::findExecutable(QStringLiteral("genisoimage"));
        EXPECT_FALSE(real.isEmpty());
        EXPECT_TRUE(QDir().mkpath(bin));
        QFile wrapper(bin + QStringLiteral("/genisoimage"));
        EXPECT_TRUE(wrapper.open(QIODevice::WriteOnly));
        wrapper.write("#!/bin/sh\nREAL='" + QFile::encodeName(real) +
                      "'\ncase \"$1\" in -print-size) exec \"$REAL\" \"$@\";; esac\n" + script +
                      "\n");
        wrapper.close();
        EXPECT_TRUE(wrapper.setPermissions(wrapper.permissions() | QFileDevice::ExeOwner));
        qputenv("PATH", QFile::encodeName(bin) + ':' + m_path);
    }
    ~StandInGenisoimage() { qputenv("PATH", m_path); }
    StandInGenisoimage(const StandInGenisoimage &) = delete;
    StandInGenisoimage &operator=(const StandInGenisoimage &) = delete;

  private:
    QByteArray m_path;
};

void PrintTo(const StreamEndCase &c, std::ostream *os)
{
    *os << c.name;
}

class StreamEndTest : public BurnTest, public ::testing::WithParamInterface<StreamEndCase>
{
};

TEST_P(StreamEndTest, ImageThatDoesNotEndAsMeasuredFailsTheBurn)
{
    const QString burner = MakeVirtualBurner(root(), "G");
    MakeDvdLikeFolder(source(), 600 * 1024);
    BurnRun run;
    {
        const StandInGenisoimage standIn(dir.path() + QStringLiteral("/bin"), GetParam().script);
        std::shared_ptr<DRTrack> track = DRTrack::trackForRootFolder(source(), "END");
        ASSERT_NE(track, nullptr);
        run = Follow(StartBurn(burner, track));
    }
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.last.state, kDRStatusStateFailed);
    EXPECT_FALSE(run.last.error.isEmpty());
    EXPECT_EQ(run.last.failureKind, BURN_FAILURE_IMAGE_ENDED) << run.last.error.toStdString();
    EXPECT_EQ(std::find(run.states.begin(), run.states.end(), kDRStatusStateVerifying),
              run.states.end());
    EXPECT_TRUE(NoChildrenLeft());
}

const StreamEndCase kStreamEndCases[] = {
    // Less than the socket's buffers hold: genisoimage could write it all and exit well.
    {"FolderGrowsALittle",
     "head -c 60000 /dev/urandom >> VIDEO_TS/VTS_01_1.VOB\nexec \"$REAL\" \"$@\""},
    {"FolderGrowsMuch",
     "head -c 8000000 /dev/urandom >> VIDEO_TS/VTS_01_1.VOB\nexec \"$REAL\" \"$@\""},
    {"GenisoimageExitsWithAnError", "\"$REAL\" \"$@\"\nexit 3"},
    {"GenisoimageIsKilled", "\"$REAL\" \"$@\"\nkill -KILL $$"},
};

INSTANTIATE_TEST_SUITE_P(StreamEnds, StreamEndTest, ::testing::ValuesIn(kStreamEndCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The room that a job's size in MiB is given for its file systems holds what genisoimage adds to
// the files of a DVD-Video, from one title set to ten and with a few extra files of the user's.
TEST_F(BurnTest, FileSystemsOfADvdVideoFitTheReserve)
{
    const struct {
        int titleSets;
        int extras;
    } cases[] = {{1, 0}, {10, 0}, {10, 40}};
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.titleSets) + " title sets, " + std::to_string(c.extras) +
                     " extra files");
        const QString folder = root() + QStringLiteral("/job%1").arg(n++);
        ASSERT_TRUE(QDir().mkpath(folder + "/VIDEO_TS") && QDir().mkpath(folder + "/AUDIO_TS"));
        qint64 bytes = 0;
        // Sparse files of sizes that end in a part of a sector, so that each is rounded up.
        const auto file = [&](const QString &name, qint64 size) {
            QFile f(folder + "/VIDEO_TS/" + name);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.resize(size));
            bytes += size;
        };
        file("VIDEO_TS.IFO", 12288);
        file("VIDEO_TS.BUP", 12288);
        file("VIDEO_TS.VOB", 300001);
        for (int t = 1; t <= c.titleSets; ++t) {
            const QString set = QStringLiteral("VTS_%1_").arg(t, 2, 10, QLatin1Char('0'));
            file(set + "0.IFO", 40961);
            file(set + "0.BUP", 40961);
            file(set + "0.VOB", 200001);
            for (int v = 1; v <= 5; ++v)
                file(set + QString::number(v) + ".VOB", (qint64(1) << 30) - 1);
        }
        for (int e = 0; e < c.extras; ++e)
            file(QStringLiteral("notes %1.txt").arg(e), 1001);
        QString error;
        const std::shared_ptr<DRTrack> track = DRTrack::trackForRootFolder(folder, "JOB", &error);
        ASSERT_NE(track, nullptr) << error.toStdString();
        const qint64 sizeMiB = bytes >> 20; // whole MiB, as the program measures a job
        EXPECT_LE(track->trackBytes(), DRJobSectors(sizeMiB) * kDRSectorBytes)
            << "the image takes " << track->trackBytes() / kDRSectorBytes - (bytes >> 11)
            << " sectors besides the files";
    }
}

// Without a capacity file a virtual disc holds what a real disc of its type holds, a DVD-R when
// the type names no DVD.
TEST_F(BurnTest, DefaultCapacityIsThatOfTheMediumType)
{
    const struct {
        const char *type;
        qint64 sectors;
    } cases[] = {
        {"", 2298496},         {"DVD-R", 2298496},   {"DVD-RW", 2298496},
        {"DVD+R", 2295104},    {"DVD+RW", 2295104},  {"DVD-R DL", 4171712},
        {"dvd+r dl", 4173824}, {"DVD-RAM", 2236704}, {"CD-R", 2298496},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        const QString burner = MakeVirtualBurner(root(), QStringLiteral("type%1").arg(n++));
        if (*c.type) {
            QFile file(burner + "/type");
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.type);
        }
        EXPECT_EQ(VirtualBurner::capacitySectors(burner), c.sectors);
        EXPECT_EQ(DRDevice::makeVirtual(burner)->status().media.blocksFree, c.sectors);
    }
}

// The capacity file, however large the number in it: a whole number above what a qint64 can
// count in bytes is a disc larger than any image, never an overflow (the suite runs under UBSan
// too); anything else that is no positive number counts as absent.
TEST_F(BurnTest, CapacityTextsAreReadWithoutOverflow)
{
    const qint64 most = VirtualBurner::kMaxCapacity;
    const qint64 standard = VirtualBurner::kDefaultCapacity;
    const struct {
        const char *text;
        qint64 sectors;
    } cases[] = {
        {"100\n", 100},
        {"4503599627370495", 4503599627370495}, // the most whose bytes still fit a qint64
        {"4503599627370496", most},             // 2^52 sectors are 2^63 bytes
        {"9223372036854775807", most},
        {"+18446744073709551616", most},
        {"000123456789012345678901234567890123456789", most},
        {"not a number", standard},
        {"0", standard},
        {"-5", standard},
        {"-99999999999999999999999", standard},
        {"12 sectors", standard},
        {"", standard},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const QString burner = MakeVirtualBurner(root(), QString::number(n++));
        QFile file(burner + "/capacity");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.text);
        file.close();

        const DRDeviceRef device = DRDevice::makeVirtual(burner);
        EXPECT_EQ(VirtualBurner::capacitySectors(burner), c.sectors);
        EXPECT_EQ(device->status().media.blocksFree, c.sectors);
        // An image of the capacity fits, one sector more does not.
        QString error;
        EXPECT_TRUE(device->burner().checkMedium(c.sectors * DRTrack::kSectorBytes, &error))
            << error.toStdString();
        if (c.sectors < most) {
            EXPECT_FALSE(
                device->burner().checkMedium((c.sectors + 1) * DRTrack::kSectorBytes, &error));
        }
    }
}

// A medium file put in place of disc.img while the burn reads the written one back: the burn
// fails, leaving the newcomer where it is, with the eject and without it. The read-back filter
// makes the swap during the verification, on the burn's own thread.
TEST_F(BurnTest, MediumReplacedDuringVerificationFailsTheBurn)
{
    MakeDvdLikeFolder(source(), 300 * 1024);
    for (const bool eject : {true, false}) {
        SCOPED_TRACE(eject ? "eject" : "leave in place");
        const QString burner = MakeVirtualBurner(root(), eject ? "Eject" : "Keep");
        const QString disc = burner + "/disc.img";
        std::shared_ptr<DRTrack> track = DRTrack::trackForRootFolder(source(), "SWAP");
        ASSERT_NE(track, nullptr);
        const QByteArray other(track->trackBytes(), 'o');
        bool swapped = false;
        DRBurnProperties props;
        props.eject = eject;
        const BurnRun run = Follow(StartBurn(burner, track, props, [&](qint64, char *, qint64) {
            if (swapped)
                return;
            QFile aside(burner + "/other.img");
            swapped = aside.open(QIODevice::WriteOnly) && aside.write(other) == other.size();
            aside.close();
            swapped = swapped && ::rename(QFile::encodeName(aside.fileName()).constData(),
                                          QFile::encodeName(disc).constData()) == 0;
        }));
        ASSERT_TRUE(run.ended);
        ASSERT_TRUE(swapped);
        EXPECT_EQ(run.last.state, kDRStatusStateFailed);
        EXPECT_TRUE(run.last.error.contains("replaced")) << run.last.error.toStdString();
        EXPECT_FALSE(QFileInfo::exists(burner + "/ejected.img"));
        QFile left(disc);
        ASSERT_TRUE(left.open(QIODevice::ReadOnly));
        EXPECT_EQ(left.readAll(), other);
    }
}

// Each way a burn can fail ends as failed, leaves no genisoimage behind and leaves the burner
// usable: a burn after it on a fresh disc succeeds.
struct FailureCase {
    const char *name;
    long long capacity;
    long long speed;
    bool flipByte;
    // Run once before the burn starts.
    std::function<void(const QString &burner)> before;
    // Run at each poll while the burn runs; returns true once it has acted.
    std::function<bool(const QString &burner, DRBurn &burn, const DRBurnStatusSnapshot &)> during;
    int reachesWrite; // 1 writing begins before the failure, 0 it does not, -1 either
    // What the error must hold, when it matters; "" for any error.
    const char *errorHolds = "";
    // Run once after the burn has ended, whatever became of it: undoes before.
    std::function<void(const QString &burner)> after = nullptr;
};

// Names the case in test listings rather than dumping its bytes.
void PrintTo(const FailureCase &c, std::ostream *os)
{
    *os << c.name;
}

class BurnFailureTest : public BurnTest, public ::testing::WithParamInterface<FailureCase>
{
};

TEST_P(BurnFailureTest, EndsAsFailedAndLeavesTheBurnerUsable)
{
    const FailureCase &c = GetParam();
    const QString burner = MakeVirtualBurner(root(), "F", c.capacity, c.speed);
    MakeDvdLikeFolder(source(), 600 * 1024);
    std::shared_ptr<DRTrack> track = DRTrack::trackForRootFolder(source(), "FAIL");
    ASSERT_NE(track, nullptr);
    // Undoes before() once: before the second burn, or when the test ends early.
    struct Undo {
        std::function<void()> undo;
        void now()
        {
            if (undo)
                undo();
            undo = nullptr;
        }
        ~Undo() { now(); }
    } undo{[&] {
        if (c.after)
            c.after(burner);
    }};
    if (c.before)
        c.before(burner);
    if (IsSkipped())
        return;
    DRBurn::ReadBackFilter flip;
    if (c.flipByte)
        flip = [](qint64 offset, char *data, qint64 size) {
            if (offset <= 70000 && 70000 < offset + size)
                data[70000 - offset] ^= 0x20;
        };
    std::shared_ptr<DRBurn> burn = StartBurn(burner, track, {}, flip);
    ASSERT_NE(burn, nullptr);
    bool acted = false;
    const BurnRun run = Follow(burn, [&](const DRBurnStatusSnapshot &s) {
        if (c.during && !acted)
            acted = c.during(burner, *burn, s);
    });
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.last.state, kDRStatusStateFailed);
    EXPECT_FALSE(run.last.error.isEmpty());
    EXPECT_TRUE(run.last.error.contains(QString::fromUtf8(c.errorHolds)))
        << run.last.error.toStdString();
    EXPECT_NE(run.last.failureKind, BURN_FAILURE_NONE);
    if (c.flipByte) { // the disc gave back other bytes: the drive's (or the disc's) fault
        EXPECT_EQ(run.last.failureKind, BURN_FAILURE_DRIVE);
    }
    const bool wrote = std::find(run.states.begin(), run.states.end(), kDRStatusStateTrackWrite) !=
                       run.states.end();
    if (c.reachesWrite >= 0) {
        EXPECT_EQ(wrote, c.reachesWrite == 1);
    }
    if (c.during) {
        EXPECT_TRUE(acted);
    }
    EXPECT_TRUE(NoChildrenLeft());

    // Nothing stays locked: the same burner, with a fresh disc and no obstacle, burns well.
    undo.now();
    QDir(burner).removeRecursively();
    const QString again = MakeVirtualBurner(root(), "F");
    std::shared_ptr<DRTrack> retry = DRTrack::trackForRootFolder(source(), "RETRY");
    const BurnRun second = Follow(StartBurn(again, retry));
    EXPECT_EQ(second.last.state, kDRStatusStateDone) << second.last.error.toStdString();
}

// Sets or clears the immutable attribute of file (as chattr does); false when the file system
// or the process's privileges do not allow it.
bool SetImmutable(const QString &file, bool on)
{
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return ok;
}

bool WritingPartWay(const DRBurnStatusSnapshot &s)
{
    return s.state == kDRStatusStateTrackWrite && s.percentComplete > 0.1;
}

const FailureCase kFailureCases[] = {
    {"AbortPartWay", 0, 4000, false, nullptr,
     [](const QString &burner, DRBurn &burn, const DRBurnStatusSnapshot &s) {
         if (!WritingPartWay(s))
             return false;
         burn.abort();
         // The write stops there: the disc holds only part of the image. How soon the burn then
         // winds down depends on the machine; it is not timed here.
         EXPECT_TRUE(WaitFor([&] { return burn.isFinished(); }));
         EXPECT_LT(QFileInfo(burner + "/disc.img").size(), 4 * 1024 * 1024);
         return true;
     },
     1},
    {"MediumTooSmall", 100, 0, false, nullptr, nullptr, 0},
    // A medium that takes no more data: the error names the disc and the system's reason, not
    // the image that could not be streamed to it.
    {"FileSizeLimitReached", 0, 0, false,
     [](const QString &) {
         signal(SIGXFSZ, SIG_IGN); // a write past the limit fails instead of ending the process
         struct rlimit limit;
         getrlimit(RLIMIT_FSIZE, &limit);
         limit.rlim_cur = 1 << 20;
         setrlimit(RLIMIT_FSIZE, &limit);
     },
     nullptr, -1, "/F/disc.img cannot be written: File too large",
     [](const QString &) {
         struct rlimit limit;
         getrlimit(RLIMIT_FSIZE, &limit);
         limit.rlim_cur = limit.rlim_max;
         setrlimit(RLIMIT_FSIZE, &limit);
         signal(SIGXFSZ, SIG_DFL);
     }},
    {"ImmutableDisc", 0, 0, false,
     [](const QString &burner) {
         if (!SetImmutable(burner + "/disc.img", true))
             GTEST_SKIP() << "files cannot be made immutable here";
     },
     nullptr, 0, "/F/disc.img cannot be opened: Operation not permitted",
     [](const QString &burner) { SetImmutable(burner + "/disc.img", false); }},
    {"VerificationMismatch", 0, 0, true, nullptr, nullptr, -1},
    {"BurnerRemovedDuringTheBurn", 0, 4000, false, nullptr,
     [](const QString &burner, DRBurn &, const DRBurnStatusSnapshot &s) {
         if (!WritingPartWay(s))
             return false;
         return QDir(burner).removeRecursively();
     },
     1},
    {"SourceChangedAfterTheLayout", 0, 0, false,
     [](const QString &burner) {
         // The image comes out shorter than genisoimage said it would be.
         QFile::remove(QFileInfo(burner).absolutePath() + "/../source/VIDEO_TS/VTS_01_2.VOB");
     },
     nullptr, -1},
    {"DiscNotBlank", 0, 0, false,
     [](const QString &burner) {
         QFile disc(burner + "/disc.img");
         if (disc.open(QIODevice::WriteOnly))
             disc.write("written");
     },
     nullptr, 0},
};

INSTANTIATE_TEST_SUITE_P(Failures, BurnFailureTest, ::testing::ValuesIn(kFailureCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The genisoimage that streams the image, once it has started: the one child of this process that
// runs it; -1 while there is none.
pid_t GenisoimageChild()
{
    for (const pid_t pid : ChildProcesses()) {
        std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
        std::string name;
        if (std::getline(comm, name) && name == "genisoimage")
            return pid;
    }
    return -1;
}

// genisoimage that ends (or stops) part way through the image, while the burn is held to a pace
// at which the rest of the track would take many seconds: the write stops as soon as the image's
// stream ends before its size (libburn would otherwise write the rest of the track as zeros), and
// the burn fails with how genisoimage ended. A stopped genisoimage does not hold an abort: the
// burn ends, and genisoimage is killed and reaped.
struct MidStreamCase {
    const char *name;
    int signal;         // sent to genisoimage once the write is a tenth through; 0 for none
    bool abort;         // the burn is aborted once genisoimage has taken the signal
    const char *script; // a stand-in genisoimage for the image itself; nullptr: the real one
    const char *errorHolds;
    const char *complaint = ""; // also in the error
};

void PrintTo(const MidStreamCase &c, std::ostream *os)
{
    *os << c.name;
}

class MidStreamTest : public BurnTest, public ::testing::WithParamInterface<MidStreamCase>
{
};

TEST_P(MidStreamTest, ImageStreamThatCannotGoOnStopsTheWriteAtOnce)
{
    const MidStreamCase &c = GetParam();
    // About 56 MiB at 4,000 kB/s: 14 s to the track's end.
    const QString burner = MakeVirtualBurner(root(), "M", 0, 4000);
    MakeDvdLikeFolder(source(), 8 << 20);
    std::unique_ptr<StandInGenisoimage> standIn;
    if (c.script)
        standIn = std::make_unique<StandInGenisoimage>(dir.path() + QStringLiteral("/bin"),
                                                       QByteArray(c.script));
    // A crash leaves no core file behind.
    struct rlimit core;
    getrlimit(RLIMIT_CORE, &core);
    const struct rlimit noCore = {0, core.rlim_max};
    setrlimit(RLIMIT_CORE, &noCore);
    std::shared_ptr<DRTrack> track = DRTrack::trackForRootFolder(source(), "MID");
    ASSERT_NE(track, nullptr);
    std::shared_ptr<DRBurn> burn = StartBurn(burner, track);
    ASSERT_NE(burn, nullptr);

    // A genisoimage left stopped (when the burn does not end) is killed, so the test ends.
    pid_t child = -1;
    struct KillAtEnd {
        const pid_t &pid;
        ~KillAtEnd()
        {
            if (pid > 0 && ChildProcesses().contains(pid))
                kill(pid, SIGKILL);
        }
    } killAtEnd{child};
    bool signalled = c.signal == 0, aborted = !c.abort;
    const BurnRun run = Follow(burn, [&](const DRBurnStatusSnapshot &s) {
        if (!signalled && WritingPartWay(s) && (child = GenisoimageChild()) > 0) {
            ASSERT_EQ(kill(child, c.signal), 0);
            signalled = true;
        }
        if (signalled && !aborted && ProcessState(child) == 'T') {
            burn->abort();
            aborted = true;
        }
    });
    setrlimit(RLIMIT_CORE, &core);
    standIn.reset();
    ASSERT_TRUE(run.ended) << "the burn still runs";
    EXPECT_TRUE(signalled && aborted);
    EXPECT_EQ(run.last.state, kDRStatusStateFailed);
    EXPECT_TRUE(run.last.error.contains(QString::fromUtf8(c.errorHolds)))
        << run.last.error.toStdString();
    EXPECT_TRUE(run.last.error.contains(QString::fromUtf8(c.complaint)))
        << run.last.error.toStdString();
    EXPECT_LT(QFileInfo(burner + "/disc.img").size(), track->trackBytes() / 2)
        << "the rest of the track was written";
    EXPECT_TRUE(NoChildrenLeft());
}

const MidStreamCase kMidStreamCases[] = {
    {"Killed", SIGKILL, false, nullptr, "genisoimage was killed by signal 9"},
    {"Terminated", SIGTERM, false, nullptr, "genisoimage was killed by signal 15"},
    {"Crashes", SIGSEGV, false, nullptr, "genisoimage was killed by signal 11"},
    {"ExitsEarlyWithStatus0", 0, false,
     "echo 'genisoimage: the source went away' >&2\n\"$REAL\" \"$@\" | head -c 3000000\nexit 0",
     "genisoimage exited with status 0", "genisoimage: the source went away"},
    {"StoppedThenAborted", SIGSTOP, true, nullptr, "aborted"},
};

INSTANTIATE_TEST_SUITE_P(MidStream, MidStreamTest, ::testing::ValuesIn(kMidStreamCases),
                         [](const auto &info) { return std::string(info.param.name); });

// However slow the pace, an abort is answered at once: at 1 kB/s a sector takes two seconds and
// the first block of the track half a minute.
TEST_F(BurnTest, AbortAtTheSlowestPaceEndsTheBurn)
{
    const QString burner = MakeVirtualBurner(root(), "Slow", 0, 1);
    MakeDvdLikeFolder(source(), 64 * 1024);
    std::shared_ptr<DRBurn> burn = StartBurn(burner, DRTrack::trackForRootFolder(source(), "SLOW"));
    ASSERT_NE(burn, nullptr);
    ASSERT_TRUE(WaitFor([&] { return burn->status().state == kDRStatusStateTrackWrite; }));
    burn->abort();
    const BurnRun run = Follow(burn);
    ASSERT_TRUE(run.ended) << "the abort was not answered";
    EXPECT_EQ(run.last.state, kDRStatusStateFailed);
    EXPECT_EQ(run.last.error, QStringLiteral("aborted"));
    EXPECT_TRUE(NoChildrenLeft());
}

// Only a regular disc.img is a medium. A link is none (a burn or an erase would write through it
// to its target, outside the burner), nor is a pipe (a burn would hold on it for ever, an erase
// would wait for its reader): the burner shows no disc, and a burn or an erase fails at once,
// leaving the link's target as it was.
TEST_F(BurnTest, MediumThatIsNoRegularFileIsNoDisc)
{
    MakeDvdLikeFolder(source(), 64 * 1024);
    const QString outside = dir.path() + QStringLiteral("/outside.img");
    const auto outsideHolds = [&] {
        QFile file(outside);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
    };
    const auto write = [](const QString &path, const QByteArray &bytes) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
               file.write(bytes) == bytes.size();
    };
    const struct {
        const char *name;
        std::function<bool(const QString &disc)> make;
    } cases[] = {
        {"link to a file outside",
         [&](const QString &disc) { return write(outside, "") && QFile::link(outside, disc); }},
        {"link to a device", [](const QString &disc) { return QFile::link("/dev/zero", disc); }},
        {"pipe",
         [](const QString &disc) {
             return mkfifo(QFile::encodeName(disc).constData(), 0644) == 0;
         }},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString burner = MakeVirtualBurner(root(), QString::number(n++));
        const QString disc = burner + "/disc.img";
        ASSERT_TRUE(QFile::remove(disc));
        ASSERT_TRUE(c.make(disc));
        EXPECT_FALSE(DRDevice::makeVirtual(burner)->status().hasMedia);

        // A blank disc to a burn, when it is one.
        const QByteArray before = outsideHolds();
        const BurnRun run = Follow(StartBurn(burner, DRTrack::trackForRootFolder(source(), "NO")));
        ASSERT_TRUE(run.ended) << "the burn holds on the disc";
        EXPECT_EQ(run.last.state, kDRStatusStateFailed);
        EXPECT_TRUE(run.last.error.contains(disc + " is not a regular file"))
            << run.last.error.toStdString();
        EXPECT_EQ(outsideHolds(), before) << "burnt through the link";

        // A rewritable disc that holds data, to an erase.
        ASSERT_TRUE(write(burner + "/type", "DVD+RW\n"));
        ASSERT_TRUE(write(outside, "outside"));
        const std::shared_ptr<DRErase> erase = DRErase::create(DRDevice::makeVirtual(burner));
        ASSERT_NE(erase, nullptr);
        ASSERT_TRUE(erase->start());
        ASSERT_TRUE(WaitFor([&] { return erase->isFinished(); })) << "the erase holds on the disc";
        EXPECT_EQ(erase->status().state, kDRStatusStateFailed);
        EXPECT_EQ(outsideHolds(), QByteArray("outside")) << "erased through the link";
        EXPECT_TRUE(NoChildrenLeft());
    }
}

} // namespace
