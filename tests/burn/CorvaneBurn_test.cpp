// Corvane's burn exports against virtual burners that its device listener lists: a real DVD-Video
// burnt, verified and ejected; the result codes; the masked volume name; the status while the
// burn is replaced on another thread.
#include "BurnTestSupport.h"

#include "CorvaneBurn.h"
#include "CorvanePrivate.h"
#include "CorvaneTestSupport.h"
#include "DRBurn.h"
#include "DRNotification.h"
#include "DRTrack.h"
#include "DvdFixture.h"
#include "DvdTitles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <thread>

namespace
{

// Burners in a temporary folder named by DUPLICATOR_VIRTUAL_BURNERS, listed by the library.
class CorvaneBurnTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        EnsureApplication();
        setenv("DUPLICATOR_VIRTUAL_BURNERS", root().toLocal8Bit().constData(), 1);
    }
    void TearDown() override
    {
        CVUninit_listener();
        CVUninit_burner();
        unsetenv("DUPLICATOR_VIRTUAL_BURNERS");
    }
    QString root() const { return dir.path() + QStringLiteral("/burners"); }
    // Lists the burners made so far; the first virtual burner's index.
    int listen(int virtualCount)
    {
        EXPECT_EQ(CVInit_listener(), 1);
        EXPECT_TRUE(WaitFor([&] { return CVGetDRDeviceCount() >= virtualCount; }));
        return CVGetDRDeviceCount() - virtualCount;
    }
    // Polls CVGetBurnStatus(NULL) to a final state; the states in the order they were seen.
    std::vector<int> follow(DR_BurnStatus *last = nullptr)
    {
        std::vector<int> states;
        DR_BurnStatus status{};
        WaitFor([&] {
            if (CVGetBurnStatus(nullptr, &status) == 1 &&
                (states.empty() || states.back() != status.eState))
                states.push_back(status.eState);
            return status.eState == BURN_STATE_DONE || status.eState == BURN_STATE_FAILED;
        });
        if (last)
            *last = status;
        return states;
    }

    QTemporaryDir dir;
    LogLines log;
};

// The regular files and folders of the Joliet tree of an image, extracted into folder.
void ExtractImage(const QString &image, const QString &folder)
{
    const std::string listing = RunProgram("isoinfo", {"-J", "-l", "-i", image.toStdString()});
    std::istringstream lines(listing);
    std::string line, current;
    const std::string header = "Directory listing of ";
    while (std::getline(lines, line)) {
        if (line.rfind(header, 0) == 0) {
            current = line.substr(header.size()); // "/VIDEO_TS/"
            QDir().mkpath(folder + QString::fromStdString(current));
            continue;
        }
        const size_t bracket = line.find("]  ");
        if (line.empty() || bracket == std::string::npos || line[0] != '-')
            continue;
        std::string name = line.substr(bracket + 3);
        name.erase(name.find_last_not_of(' ') + 1);
        QFile out(folder + QString::fromStdString(current + name));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(ExtractFile(image, current + name));
    }
}

// The "Title:" lines of lsdvd: number, length, chapters, cells and streams of each title.
std::vector<std::string> LsdvdTitles(const std::string &path)
{
    std::istringstream out(RunProgram("lsdvd", {path}));
    std::vector<std::string> titles;
    for (std::string line; std::getline(out, line);)
        if (line.rfind("Title: ", 0) == 0)
            titles.push_back(line);
    return titles;
}

// A UTF-8 name is kept, cut to 255 bytes at a whole character; a byte that is no part of a UTF-8
// character keeps its low seven bits, and never becomes a control character. The names on the
// disc: FolderImage_test.cpp.
TEST(CorvaneBurnHelpers, VolumeNameIsCutTo255BytesAtAWholeCharacter)
{
    const struct {
        std::string name;
        std::string masked;
    } cases[] = {
        {"MY_DVD 2", "MY_DVD 2"},
        {std::string(300, 'A'), std::string(255, 'A')},
        {"\xC3\x84gypten \xE2\x80\x93 Nil", "\xC3\x84gypten \xE2\x80\x93 Nil"}, // "Ägypten – Nil"
        {"\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC"},               // "日本"
        {std::string(254, 'b') + "\xC3\xA9", std::string(254, 'b')}, // "é" would not fit whole
        {"\xC3"
         "X",
         "CX"}, // a lead byte alone becomes C
        {"AB\x80"
         "CD\x84",
         "AB_CD_"},              // 0x80 and 0x84 would become NUL and a control character
        {"\xED\xA0\x80", "m _"}, // an encoded surrogate is no UTF-8 character
    };
    for (const auto &c : cases) {
        char out[256];
        memset(out, 'z', sizeof out);
        MaskVolumeName(c.name.c_str(), out);
        EXPECT_EQ(std::string(out), c.masked) << c.name;
        EXPECT_EQ(out[255], '\0');
    }
}

TEST_F(CorvaneBurnTest, DvdVideoBurnIsVerifiedEjectedAndReadsLikeTheSource)
{
    const std::string fixture = DvdFixturePath();
    ASSERT_FALSE(fixture.empty());
    // Slow enough that every step can be seen by polling.
    const QString burner = MakeVirtualBurner(root(), "Burner", 0, 20000);
    const int index = listen(1);
    ASSERT_EQ(CVInit_burner(), 1);
    DR_BurnParam param{0, 1, 1};
    ASSERT_EQ(CVBurnFolderEx(index, nullptr, "FIXTURE_DVD", fixture.c_str(), &param), 0);
    EXPECT_TRUE(log.has("[burnObj writeLayout:track];"));

    DR_BurnStatus last{};
    const std::vector<int> states = follow(&last);
    ASSERT_EQ(last.eState, BURN_STATE_DONE);
    EXPECT_EQ(double(last.dPercentComplete), 1.0);
    EXPECT_EQ(states.back(), BURN_STATE_DONE);
    for (size_t i = 1; i < states.size(); ++i)
        EXPECT_LT(states[i - 1], states[i]);
    for (int s : {BURN_STATE_PREPARING, BURN_STATE_WRITING, BURN_STATE_VERIFYING})
        EXPECT_NE(std::find(states.begin(), states.end(), s), states.end()) << s;
    EXPECT_TRUE(log.has("**********DRStatusStateKey**********: DRStatusStateTrackWrite"));
    EXPECT_TRUE(log.has("**********DRStatusStateKey**********: DRStatusStateDone"));

    const QString image = burner + "/ejected.img";
    ASSERT_TRUE(QFileInfo::exists(image));
    EXPECT_FALSE(QFileInfo::exists(burner + "/disc.img"));
    const std::vector<std::string> titles = DvdTitles(fixture);
    ASSERT_FALSE(titles.empty());
    EXPECT_EQ(DvdTitles(image.toStdString()), titles);
    EXPECT_EQ(LsdvdTitles(image.toStdString()), LsdvdTitles(fixture));
    EXPECT_EQ(LsdvdTitles(fixture).size(), titles.size());

    const QString extracted = dir.path() + "/extracted";
    ExtractImage(image, extracted);
    std::string why;
    EXPECT_TRUE(TreesEqual(fixture, extracted.toStdString(), &why)) << why;

    const std::string udf = RunProgram("udfinfo", {image.toStdString()});
    EXPECT_NE(udf.find("udfrev=1.02"), std::string::npos) << udf;
    EXPECT_NE(udf.find("label=FIXTURE_DVD"), std::string::npos) << udf;
    const std::vector<std::string> joliet = JolietFiles(image);
    EXPECT_NE(std::find(joliet.begin(), joliet.end(), "/VIDEO_TS/VIDEO_TS.IFO"), joliet.end());
}

TEST_F(CorvaneBurnTest, ResultCodes)
{
    MakeDvdLikeFolder(dir.path() + "/src", 4096);
    const QByteArray src = (dir.path() + "/src").toUtf8();
    const QString burner = MakeVirtualBurner(root(), "B");
    DR_BurnStatus status{};

    // Without a burner object.
    EXPECT_EQ(CVGetBurnStatus(nullptr, nullptr), -1);
    EXPECT_EQ(CVGetBurnStatus(nullptr, &status), -2);
    EXPECT_EQ(CVAbortBurn(nullptr), -1);

    const int index = listen(1);
    ASSERT_EQ(CVInit_burner(), 1);
    EXPECT_EQ(CVGetBurnStatus(nullptr, &status), -3);
    EXPECT_EQ(CVGetBurnStatus(nullptr, nullptr), -1);
    EXPECT_EQ(CVAbortBurn(nullptr), -1);
    EXPECT_EQ(CVBurnFolderEx(index, nullptr, nullptr, src.constData(), nullptr), -1);
    EXPECT_EQ(CVBurnFolderEx(index, nullptr, "V", nullptr, nullptr), -1);
    EXPECT_EQ(CVBurnImageFileEx(index, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(CVBurnFolderEx(index, nullptr, "V", "/nonexistent/folder", nullptr), -2);

    // A burn that ended stays readable through the failed starts after it.
    ASSERT_EQ(CVBurnFolderEx(index, nullptr, "V", src.constData(), nullptr), 0);
    follow(&status);
    ASSERT_EQ(status.eState, BURN_STATE_DONE);
    for (int bad : {-1, index + 1}) {
        EXPECT_EQ(CVBurnFolderEx(bad, nullptr, "V", src.constData(), nullptr), -3);
        EXPECT_TRUE(log.has("In FUN(CVBurnFolderEx). CVGetDRDevice(" + std::to_string(bad) +
                            ") return nil"));
        EXPECT_EQ(CVBurnImageFileEx(bad, nullptr, "/some.iso", nullptr), -3);
        EXPECT_TRUE(log.has("CVGetDRDevice(" + std::to_string(bad) + ") return nil"));
        DR_BurnStatus again{};
        EXPECT_EQ(CVGetBurnStatus(nullptr, &again), 1);
        EXPECT_EQ(again.eState, BURN_STATE_DONE);
    }
    // An image file that gives no layout: the burn is recorded and has failed.
    EXPECT_EQ(CVBurnImageFileEx(index, nullptr, "/nonexistent.iso", nullptr), 0);
    EXPECT_EQ(CVGetBurnStatus(nullptr, &status), 1);
    EXPECT_EQ(status.eState, BURN_STATE_FAILED);

    // A burner still listed but gone: no burn can be made, and none is held afterwards.
    ASSERT_TRUE(QDir(burner).removeRecursively());
    EXPECT_EQ(CVBurnFolderEx(index, nullptr, "V", src.constData(), nullptr), -4);
    EXPECT_EQ(CVGetBurnStatus(nullptr, &status), -3);
    EXPECT_EQ(CVAbortBurn(nullptr), -1);
}

TEST_F(CorvaneBurnTest, AbortEndsTheBurnAsFailed)
{
    MakeDvdLikeFolder(dir.path() + "/src", 512 * 1024);
    MakeVirtualBurner(root(), "Slow", 0, 3000);
    const int index = listen(1);
    ASSERT_EQ(CVInit_burner(), 1);
    DR_BurnParam param{0, 1, 1};
    ASSERT_EQ(
        CVBurnFolderEx(index, nullptr, "V", (dir.path() + "/src").toUtf8().constData(), &param), 0);
    DR_BurnStatus status{};
    ASSERT_TRUE(WaitFor([&] {
        return CVGetBurnStatus(nullptr, &status) == 1 && status.eState == BURN_STATE_WRITING &&
               status.dPercentComplete > 0.05;
    }));
    EXPECT_EQ(CVAbortBurn(nullptr), 0);
    follow(&status);
    EXPECT_EQ(status.eState, BURN_STATE_FAILED);
    EXPECT_LT(double(status.dPercentComplete), 1.0);
}

// An abort asked while CVBurnFolderEx still lays the folder out finds no burn (-1), and is kept for
// the burn that the start then records: it fails before it writes anything.
TEST_F(CorvaneBurnTest, AbortAskedWhileTheStartLaysTheFolderOutStopsTheBurnBeforeItWrites)
{
    const QString src = dir.path() + "/src";
    MakeDvdLikeFolder(src, 512 * 1024);
    const QString burner = MakeVirtualBurner(root(), "Held");
    const LayoutGate gate(dir.path());
    const int index = listen(1);
    ASSERT_EQ(CVInit_burner(), 1);
    std::atomic<int> result{1};
    std::thread start([&] {
        DR_BurnParam param{0, 1, 1};
        result = CVBurnFolderEx(index, nullptr, "V", src.toUtf8().constData(), &param);
    });
    const bool held = WaitFor([&] { return gate.Reached(); });
    EXPECT_EQ(CVAbortBurn(nullptr), -1) << "no burn is held while the folder is laid out";
    gate.Release();
    start.join();
    ASSERT_TRUE(held);
    EXPECT_EQ(result.load(), 0);
    DR_BurnStatus status{};
    follow(&status);
    EXPECT_EQ(status.eState, BURN_STATE_FAILED);
    EXPECT_EQ(QFileInfo(burner + "/disc.img").size(), 0) << "the burn wrote";
    EXPECT_FALSE(QFileInfo::exists(burner + "/ejected.img"));
}

TEST_F(CorvaneBurnTest, SpeedIsReportedInKilobytesPerSecond)
{
    const QString src = dir.path() + "/src";
    MakeDvdLikeFolder(src, 400 * 1024);
    const qint64 trackBytes = DRTrack::trackForRootFolder(src, "V")->trackBytes();
    MakeVirtualBurner(root(), "Paced", 0, 1385); // 1x DVD
    const int index = listen(1);
    ASSERT_EQ(CVInit_burner(), 1);
    DR_BurnParam noVerify{0, 0, 1};
    ASSERT_EQ(CVBurnFolderEx(index, nullptr, "V", src.toUtf8().constData(), &noVerify), 0);
    // The pace seen from outside, from the first to the last look at the write in progress,
    // against the speeds reported meanwhile. Timed between two looks that both saw the write under
    // way, it leaves out the start and the close, whose cost depends on the machine.
    QElapsedTimer clock;
    clock.start();
    qint64 firstAt = -1, lastAt = -1;
    double firstDone = 0, lastDone = 0;
    double sum = 0;
    int samples = 0;
    ASSERT_TRUE(WaitFor([&] {
        DR_BurnStatus status{};
        if (CVGetBurnStatus(nullptr, &status) != 1)
            return false;
        if (status.eState == BURN_STATE_WRITING) {
            const double kps = status.dKPS; // the record is packed: its fields are read by value
            const double done = status.dPercentComplete;
            EXPECT_EQ(kps, static_cast<double>(static_cast<long long>(kps)));
            if (kps > 0)
                sum += kps, ++samples;
            if (done > 0 && firstAt < 0)
                firstAt = clock.elapsed(), firstDone = done;
            if (done > firstDone && firstAt >= 0)
                lastAt = clock.elapsed(), lastDone = done;
        }
        return status.eState >= BURN_STATE_CLOSING;
    }));
    ASSERT_GT(samples, 0);
    ASSERT_GT(lastAt, firstAt) << "the write was seen under way twice";
    const double seen =
        (lastDone - firstDone) * trackBytes / 1000.0 / ((lastAt - firstAt) / 1000.0);
    EXPECT_GT(sum / samples, seen / 3) << seen;
    EXPECT_LT(sum / samples, seen * 3) << seen;
    follow();
}

// Why a burn failed reaches the log once, on the program's path: the worker and the progress
// dialog each poll the status while the burn runs, and the failure is still written only once.
// A folder that genisoimage cannot lay out makes no burn (-2); genisoimage's own words say why.
// CVGetBurnFailure tells the program the kind of failure, as often as it asks.
TEST_F(CorvaneBurnTest, FailureReasonIsLoggedOnce)
{
    const QString src = dir.path() + "/src";
    MakeDvdLikeFolder(src, 512 * 1024);
    const QString unfit = dir.path() + "/unfit";
    MakeDvdLikeFolder(unfit, 4096);
    QFile big(unfit + "/VIDEO_TS/HUGE.VOB"); // sparse: takes no room
    ASSERT_TRUE(big.open(QIODevice::WriteOnly) && big.resize(qint64(5) << 30));
    big.close();
    const QString burner = MakeVirtualBurner(root(), "B");
    const QString disc = burner + "/disc.img";
    const int index = listen(1);
    ASSERT_EQ(CVInit_burner(), 1);

    const struct {
        const char *name;
        std::function<void()> before; // puts the medium in place
        bool abort;                   // asks for the abort once writing is under way
        const QString &folder;
        int result;
        std::string line; // the one line that tells why; "" for a burn that is done
        int kind;         // what CVGetBurnFailure says
        std::string detail;
    } cases[] = {
        {"Done", [&] { QFile(disc).open(QIODevice::WriteOnly); }, false, src, 0, "",
         BURN_FAILURE_NONE, ""},
        {"DiscIsALink", [&] { QFile::link("/dev/full", disc); }, false, src, 0,
         "The burn failed (the disc " + disc.toStdString() + " is not a regular file)!",
         BURN_FAILURE_NO_DISC, "the disc " + disc.toStdString() + " is not a regular file"},
        {"TooSmall",
         [&] {
             QFile(disc).open(QIODevice::WriteOnly);
             QFile capacity(burner + "/capacity");
             capacity.open(QIODevice::WriteOnly);
             capacity.write("1024\n"); // 2 MiB
         },
         false, src, 0, "The burn failed (the image (", BURN_FAILURE_DISC_TOO_SMALL, "the image ("},
        {"NotBlank",
         [&] {
             QFile medium(disc);
             medium.open(QIODevice::WriteOnly);
             medium.write("written");
         },
         false, src, 0, "The burn failed (the disc in " + burner.toStdString() + " is not blank)!",
         BURN_FAILURE_NO_DISC, "the disc in " + burner.toStdString() + " is not blank"},
        {"Aborted",
         [&] {
             QFile(disc).open(QIODevice::WriteOnly);
             QFile speed(burner + "/speed");
             speed.open(QIODevice::WriteOnly);
             speed.write("1000\n");
         },
         true, src, 0, "The burn failed (aborted)!", BURN_FAILURE_ABORTED, "aborted"},
        {"CannotLayOut", [&] { QFile(disc).open(QIODevice::WriteOnly); }, false, unfit, -2,
         "CreateTrackWithFolder: genisoimage cannot lay out " + unfit.toStdString() +
             ": File ./VIDEO_TS/HUGE.VOB is larger than 4GiB-1.",
         BURN_FAILURE_LAYOUT, "genisoimage cannot lay out " + unfit.toStdString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (const char *file : {"disc.img", "ejected.img", "speed", "capacity"})
            QFile::remove(burner + "/" + file);
        c.before();
        log.clear();
        DR_BurnParam param{0, 1, 1};
        std::atomic<bool> stop{false};
        std::thread dialog([&] {
            while (!stop.load()) {
                DR_BurnStatus s{};
                CVGetBurnStatus(nullptr, &s);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        const int result =
            CVBurnFolderEx(index, nullptr, "V", c.folder.toUtf8().constData(), &param);
        DR_BurnStatus last{};
        if (result == 0 && c.abort) {
            EXPECT_TRUE(WaitFor([&] {
                return CVGetBurnStatus(nullptr, &last) == 1 && last.eState == BURN_STATE_WRITING;
            }));
            EXPECT_EQ(CVAbortBurn(nullptr), 0);
        }
        if (result == 0)
            follow(&last);
        // Both pollers go on past the end, as the program's do until they see it.
        for (int i = 0; i < 20; ++i)
            CVGetBurnStatus(nullptr, &last);
        stop = true;
        dialog.join();

        EXPECT_EQ(result, c.result);
        if (result == 0) {
            EXPECT_EQ(last.eState, c.line.empty() ? BURN_STATE_DONE : BURN_STATE_FAILED);
        }
        size_t reasons = 0;
        for (const std::string &line : log.lines())
            reasons += line.rfind("The burn failed", 0) == 0 ||
                       line.rfind("CreateTrackWithFolder", 0) == 0;
        EXPECT_EQ(reasons, c.line.empty() ? 0u : 1u);
        if (!c.line.empty()) {
            bool found = false;
            for (const std::string &line : log.lines())
                found = found || line.rfind(c.line, 0) == 0;
            EXPECT_TRUE(found) << c.line;
        }
        for (int ask = 0; ask < 2; ++ask) {
            DR_BurnFailure failure;
            memset(&failure, 0x55, sizeof failure);
            EXPECT_EQ(CVGetBurnFailure(nullptr, &failure), c.kind == BURN_FAILURE_NONE ? 0 : 1);
            EXPECT_EQ(failure.eKind, c.kind);
            EXPECT_EQ(std::string(failure.szDetail).rfind(c.detail, 0), 0u) << failure.szDetail;
            if (c.kind == BURN_FAILURE_DISC_TOO_SMALL) {
                EXPECT_EQ(failure.nRoomMiB, 2);
                EXPECT_GT(failure.nNeededMiB, 2);
            }
        }
    }
    EXPECT_EQ(CVGetBurnFailure(nullptr, nullptr), -1);
    CVUninit_burner();
    DR_BurnFailure none{};
    EXPECT_EQ(CVGetBurnFailure(nullptr, &none), -2);
}

// The observer of burn-status notifications keeps the fraction and speed in the object's record.
struct ProbeCorvane : Corvane {
    DR_BurnStatus recorded()
    {
        std::lock_guard<std::mutex> g(m_lock);
        return burnStatus;
    }
};

TEST_F(CorvaneBurnTest, BurnNotificationRecordsProgress)
{
    MakeDvdLikeFolder(dir.path() + "/src", 4096);
    const QString burner = MakeVirtualBurner(root(), "B");
    auto *probe = new ProbeCorvane;
    probe->burnNotification(DRNotification{kDRBurnStatusChangedNotification, nullptr, nullptr});
    EXPECT_TRUE(log.has("burnNotification. is not DRBurn"));

    std::shared_ptr<DRBurn> burn = DRBurn::create(DRDevice::makeVirtual(burner));
    ASSERT_NE(burn, nullptr);
    burn->writeLayout(DRTrack::trackForRootFolder(dir.path() + "/src", "N"));
    ASSERT_TRUE(WaitFor([&] { return burn->isFinished(); }));
    probe->burnNotification(DRNotification{kDRBurnStatusChangedNotification, burn, nullptr});
    EXPECT_EQ(double(probe->recorded().dPercentComplete), 1.0);
    EXPECT_EQ(probe->recorded().eState, 0);
    EXPECT_TRUE(log.has("==========DRStatusStateKey==========: DRStatusStateDone"));
    probe->release();
}

// While the worker thread starts burns one after another (replacing the held burn) and the
// burner object is released and made again, another thread reads the status all along.
TEST_F(CorvaneBurnTest, StatusIsSafeWhileTheBurnIsReplaced)
{
    MakeDvdLikeFolder(dir.path() + "/src", 4096);
    const QString burner = MakeVirtualBurner(root(), "B");
    const int index = listen(1);
    const QByteArray src = (dir.path() + "/src").toUtf8();
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::thread reader([&] {
        while (!stop.load()) {
            DR_BurnStatus s{};
            const int r = CVGetBurnStatus(nullptr, &s);
            EXPECT_TRUE(r == 1 || r == -2 || r == -3) << r;
            if (r == 1) {
                EXPECT_GE(s.eState, BURN_STATE_NONE);
                EXPECT_LE(s.eState, BURN_STATE_FAILED);
            }
            reads++;
        }
    });
    std::thread worker([&] {
        for (int round = 0; round < 6; ++round) {
            CVInit_burner();
            for (int i = 0; i < 3; ++i) {
                QFile::remove(burner + "/ejected.img");
                QFile disc(burner + "/disc.img");
                disc.open(QIODevice::WriteOnly);
                disc.close();
                EXPECT_EQ(CVBurnFolderEx(index, nullptr, "V", src.constData(), nullptr), 0);
                DR_BurnStatus s{};
                while (CVGetBurnStatus(nullptr, &s) == 1 && s.eState != BURN_STATE_DONE &&
                       s.eState != BURN_STATE_FAILED)
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            CVUninit_burner();
        }
    });
    worker.join();
    stop = true;
    reader.join();
    EXPECT_GT(reads.load(), 0);
}

} // namespace
