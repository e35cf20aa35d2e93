// The burn worker on its own thread, burning to a virtual burner that Corvane lists.
#include "BurnTestSupport.h"

#include "BurnThread.h"
#include "Corvane.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>

namespace
{

class BurnThreadTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        EnsureApplication();
        setenv("DUPLICATOR_VIRTUAL_BURNERS", root().toLocal8Bit().constData(), 1);
        MakeDvdLikeFolder(source(), 64 * 1024);
    }
    void TearDown() override
    {
        BurnThread::Destroy_fake();
        CVUninit_listener();
        unsetenv("DUPLICATOR_VIRTUAL_BURNERS");
    }
    QString root() const { return dir.path() + "/burners"; }
    QString source() const { return dir.path() + "/job"; }
    int listen()
    {
        EXPECT_EQ(CVInit_listener(), 1);
        EXPECT_TRUE(WaitFor([] { return CVGetDRDeviceCount() > 0; }));
        return CVGetDRDeviceCount() - 1; // the virtual burner comes after any real drive
    }

    QTemporaryDir dir;
};

TEST_F(BurnThreadTest, BurnsWithTheOptionsItIsGiven)
{
    const struct {
        const char *name;
        bool withParam;
        DR_BurnParam param;
        bool ejected;
    } cases[] = {
        {"no record: verify and eject", false, {}, true},
        {"record 0, 0, 0: leave the disc in", true, {0, 0, 0}, false},
    };
    const QString burner = MakeVirtualBurner(root(), "W");
    const int index = listen();
    for (const auto &c : cases) {
        QFile::remove(burner + "/ejected.img");
        QFile disc(burner + "/disc.img");
        ASSERT_TRUE(disc.open(QIODevice::WriteOnly));
        disc.close();

        testing::internal::CaptureStdout();
        auto worker = std::make_unique<BurnThread>();
        EXPECT_EQ(worker->m_stBurnParam.bVerify, 1);
        EXPECT_EQ(worker->BurnFolderEx(index, "JOB", source().toUtf8().constData(),
                                       c.withParam ? &c.param : nullptr),
                  0);
        EXPECT_TRUE(WaitFor([&] { return worker->m_bFinished.load() == 1; })) << c.name;
        DR_BurnStatus status{};
        EXPECT_EQ(BurnThread::GetBurnStatus(&status), 1);
        EXPECT_EQ(status.eState, BURN_STATE_DONE) << c.name;
        // Finished, the worker keeps its thread until it is told to exit.
        EXPECT_EQ(worker->m_nState.load(), THREAD_STATE_RUNNING);
        BurnThread::Destroy_fake();
        worker.reset();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("CVBurnFolderEx ret = 0BaseThread::"), std::string::npos) << out;

        EXPECT_EQ(QFileInfo::exists(burner + "/ejected.img"), c.ejected) << c.name;
        EXPECT_EQ(QFileInfo::exists(burner + "/disc.img"), !c.ejected) << c.name;
        EXPECT_EQ(BurnThread::GetBurnStatus(&status), -2);
    }
}

// A burn that cannot start has no status to wait for: the worker finishes at once and says that
// its start failed. A folder without VIDEO_TS/VIDEO_TS.IFO is
// not handed to Corvane at all, so no disc is written without the film.
TEST_F(BurnThreadTest, BurnThatCannotStartFinishesTheWorkerAtOnce)
{
    const struct {
        const char *name;
        int indexAfterLast; // added to the last burner's index
        bool dropVideoTsIfo;
        const char *printed;
    } cases[] = {
        {"no burner at the index", 1, false, "CVBurnFolderEx ret = -3"},
        {"no VIDEO_TS.IFO in the folder", 0, true, "holds no VIDEO_TS/VIDEO_TS.IFO"},
    };
    const QString burner = MakeVirtualBurner(root(), "W");
    const int index = listen();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MakeDvdLikeFolder(source(), 64 * 1024);
        if (c.dropVideoTsIfo) {
            ASSERT_TRUE(QFile::remove(source() + "/VIDEO_TS/VIDEO_TS.IFO"));
        }
        testing::internal::CaptureStdout();
        auto worker = std::make_unique<BurnThread>();
        worker->BurnFolderEx(index + c.indexAfterLast, "JOB", source().toUtf8().constData(),
                             nullptr);
        EXPECT_TRUE(WaitFor([&] { return worker->m_bFinished.load() == 1; }));
        EXPECT_TRUE(worker->StartFailed());
        EXPECT_TRUE(worker->BurnEnded());
        DR_BurnStatus status{};
        EXPECT_LT(BurnThread::GetBurnStatus(&status), 0) << "Corvane holds no burn";
        worker.reset();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(c.printed), std::string::npos) << out;
        EXPECT_EQ(QFileInfo(burner + "/disc.img").size(), 0) << "nothing was written";
        BurnThread::Destroy_fake();
    }
}

// A job folder whose VIDEO_TS holds its DVD-Video files in another case is burnt, as the library
// burns it: under the names in capitals that players look for.
TEST_F(BurnThreadTest, BurnsAJobFolderWhoseDvdFileNamesAreInLowerCase)
{
    for (const char *name : {"VIDEO_TS.IFO", "VTS_01_0.IFO", "VTS_01_1.VOB"})
        ASSERT_TRUE(QFile::rename(source() + "/VIDEO_TS/" + name,
                                  source() + "/VIDEO_TS/" + QString(name).toLower()));
    const QString burner = MakeVirtualBurner(root(), "W");
    const int index = listen();
    testing::internal::CaptureStdout();
    auto worker = std::make_unique<BurnThread>();
    worker->BurnFolderEx(index, "JOB", source().toUtf8().constData(), nullptr);
    EXPECT_TRUE(WaitFor([&] { return worker->m_bFinished.load() == 1; }));
    EXPECT_FALSE(worker->StartFailed());
    DR_BurnStatus status{};
    EXPECT_EQ(1, BurnThread::GetBurnStatus(&status));
    EXPECT_EQ(BURN_STATE_DONE, status.eState);
    BurnThread::Destroy_fake();
    worker.reset();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("CVBurnFolderEx ret = 0"), std::string::npos) << out;
    const std::vector<std::string> files = JolietFiles(burner + "/ejected.img");
    for (const char *name :
         {"/VIDEO_TS/VIDEO_TS.IFO", "/VIDEO_TS/VTS_01_0.IFO", "/VIDEO_TS/VTS_01_1.VOB"})
        EXPECT_NE(std::find(files.begin(), files.end(), name), files.end()) << name;
}

TEST_F(BurnThreadTest, AbortEndsTheBurnAndTheWorkerFinishes)
{
    MakeDvdLikeFolder(source(), 512 * 1024);
    MakeVirtualBurner(root(), "Slow", 0, 2000);
    const int index = listen();
    testing::internal::CaptureStdout();
    auto worker = std::make_unique<BurnThread>();
    worker->BurnFolderEx(index, "JOB", source().toUtf8().constData(), nullptr);
    DR_BurnStatus status{};
    ASSERT_TRUE(WaitFor([&] {
        return BurnThread::GetBurnStatus(&status) == 1 && status.eState == BURN_STATE_WRITING;
    }));
    worker->StopBurn();
    EXPECT_EQ(worker->m_bFinished.load(), 1);
    EXPECT_EQ(BurnThread::GetBurnStatus(&status), 1);
    EXPECT_EQ(status.eState, BURN_STATE_FAILED);
    worker.reset();
    testing::internal::GetCapturedStdout();
}

// A worker given up while its start is held (genisoimage's size run, at a layout gate) is not
// waited for by whoever gives it up: HandOver returns while the worker still runs, and the owner
// joins the worker once its start returns.
TEST_F(BurnThreadTest, WorkerHandedOverIsJoinedByTheOwnerOnceItsStartReturns)
{
    const LayoutGate gate(dir.path());
    MakeVirtualBurner(root(), "W");
    const int index = listen();
    testing::internal::CaptureStdout();
    auto worker = std::make_unique<BurnThread>();
    worker->BurnFolderEx(index, "JOB", source().toUtf8().constData(), nullptr);
    const bool held = WaitFor([&] { return gate.Reached(); });
    worker->RequestAbort();
    BurnThread::HandOver(std::move(worker));
    EXPECT_TRUE(held);
    EXPECT_EQ(BurnThread::HandedOverRunning(), 1) << "joined while its start was held";
    gate.Release();
    EXPECT_TRUE(WaitFor([] { return BurnThread::HandedOverRunning() == 0; }))
        << "the owner never joined the worker";
    DR_BurnStatus status{};
    EXPECT_TRUE(WaitFor([&] {
        return BurnThread::GetBurnStatus(&status) == 1 && status.eState == BURN_STATE_FAILED;
    })) << "the abort was kept for the burn";
    testing::internal::GetCapturedStdout();
}

} // namespace
