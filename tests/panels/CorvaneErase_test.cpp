// Erasing by device index against virtual burners: the result codes, rewritable media erased
// through libburn and write-once media refused, the erase status and its observer.
#include "DiscJobTestSupport.h"

#include "CorvanePrivate.h"
#include "DRBurn.h"
#include "DRErase.h"
#include "DRNotificationCenter.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace
{

using DiscEraseTest = DiscJobTest;

TEST_F(DiscEraseTest, EraseDiscExCodes)
{
    addBurner("RW", "data", "DVD+RW");
    addBurner("Gone", "data", "DVD+RW");
    listen(2);
    const int count = CVGetDRDeviceCount();

    EXPECT_EQ(CVEraseDiscEx(-1, nullptr, 1), -1);
    EXPECT_EQ(CVEraseDiscEx(count, nullptr, 1), -1);
    EXPECT_EQ(g_pCorvane->getEraseObj(), nullptr) << "nothing recorded for -1";

    ASSERT_EQ(CVEraseDiscEx(indexOf("RW"), nullptr, 1), 0);
    ASSERT_NE(g_pCorvane->getEraseObj(), nullptr);
    ASSERT_TRUE(WaitFor([] { return g_pCorvane->getEraseObj()->isFinished(); }));
    // The burner goes before the listener has heard of it: no erase can be made for it.
    const int gone = indexOf("Gone");
    burners.remove("Gone");
    EXPECT_EQ(CVEraseDiscEx(gone, nullptr, 1), -3);
    EXPECT_EQ(g_pCorvane->getEraseObj(), nullptr) << "-3 leaves the object without an erase";
    DR_EraseStatus status{};
    EXPECT_EQ(CVGetEraseStatus(nullptr, &status), -3);
}

TEST_F(DiscEraseTest, EraseDiscExErasesRewritableMediaOnlyAndReportsItsStatus)
{
    addBurner("Quick", std::string(5000, 'q'), "DVD+RW");
    addBurner("Complete", std::string(5000, 'c'), "DVD-RW");
    addBurner("WriteOnce", std::string(5000, 'w'));
    burners.add("NoDisc");
    burners.putFile("NoDisc", "type", "DVD+RW\n");
    listen(4);

    const struct {
        const char *burner;
        int quick;
        DREraseType type;
        int endState;
        std::string mediumAfter;
        int result; // of the status read at the end
    } cases[] = {
        {"Quick", 2, DREraseType::Quick, ERASE_STATE_DONE, "", 1},
        {"Complete", 0, DREraseType::Complete, ERASE_STATE_DONE, "", 1},
        // Failed before erasing began: no progress record, so no times.
        {"WriteOnce", 1, DREraseType::Quick, ERASE_STATE_FAILED, std::string(5000, 'w'), 0},
        {"NoDisc", 1, DREraseType::Quick, ERASE_STATE_FAILED, "", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.burner);
        log.clear();
        ASSERT_EQ(CVEraseDiscEx(indexOf(c.burner), nullptr, c.quick), 0);
        EXPECT_EQ(log.count("Erase Start."), 1u);
        const std::shared_ptr<DRErase> erase = g_pCorvane->getEraseObj();
        ASSERT_NE(erase, nullptr);
        EXPECT_EQ(erase->eraseType(), c.type);
        std::vector<int> states;
        DR_EraseStatus status{};
        ASSERT_TRUE(WaitFor([&] {
            // The finished flag first: a status read after it is the end state.
            const bool finished = erase->isFinished();
            status = {-1, -1.0, -2.0, -3.0, -4.0};
            const int result = CVGetEraseStatus(nullptr, &status);
            if (states.empty() || states.back() != status.eState)
                states.push_back(status.eState);
            return finished && result == c.result;
        }));
        EXPECT_EQ(states.back(), c.endState);
        for (int s : states)
            EXPECT_TRUE(s >= ERASE_STATE_PREPARING && s <= c.endState) << s;
        EXPECT_EQ(ReadFile(medium(c.burner)).size(), c.mediumAfter.size());
        EXPECT_EQ(QFileInfo::exists(QString::fromStdString(medium(c.burner))),
                  std::string(c.burner) != "NoDisc")
            << "an erase never makes a disc";
        if (c.result == 1) {
            EXPECT_EQ(double(status.dPercentComplete), 1.0);
            EXPECT_GE(double(status.dElapsed), 0.0);
            EXPECT_EQ(double(status.dEstimated), double(status.dElapsed));
            EXPECT_EQ(double(status.dRemaining), 0.0);
            char line[160];
            snprintf(line, sizeof line, "Elasped:%1.4f, Estimated:%1.4f, Remaining:0.0000",
                     status.dElapsed, status.dEstimated);
            EXPECT_GE(log.count(line), 1u) << line;
        } else {
            EXPECT_EQ(double(status.dElapsed), -2.0) << "times left as the caller put them";
            EXPECT_EQ(double(status.dEstimated), -3.0);
            EXPECT_EQ(double(status.dRemaining), -4.0);
        }
    }
}

TEST_F(DiscEraseTest, EraseStatusWithoutRecordOrObject)
{
    DR_EraseStatus status{};
    EXPECT_EQ(CVGetEraseStatus(nullptr, nullptr), -1);
    EXPECT_EQ(CVGetEraseStatus(nullptr, &status), -3) << "an initialised object without an erase";
    CVUninit_burner();
    status = {7, 0.5, 1.0, 2.0, 3.0};
    EXPECT_EQ(CVGetEraseStatus(nullptr, &status), -2);
    EXPECT_EQ(CVGetEraseStatus(nullptr, nullptr), -1);
    EXPECT_EQ(status.eState, 7) << "nothing written";
    EXPECT_EQ(double(status.dPercentComplete), 0.5);
    EXPECT_EQ(CVIsBurning(nullptr), 0);
    EXPECT_EQ(CVIsErasing(nullptr), 0);
    EXPECT_EQ(CVEraseDiscEx(0, nullptr, 1), -1) << "no listener, no burner";
}

TEST_F(DiscEraseTest, EraseNotificationLogsTheStateAndStopsAtTheEnd)
{
    addBurner("RW", "data", "DVD+RW");
    const int first = listen(1);
    DRNotificationCenter *center = DRNotificationCenter::currentRunLoopCenter();

    g_pCorvane->eraseNotification({kDREraseStatusChangedNotification, nullptr, nullptr});
    EXPECT_EQ(log.count("burnNotification. is not DRErase"), 1u);

    const std::shared_ptr<DRErase> erase = DRErase::create(CVCopyDRDevice(first));
    ASSERT_NE(erase, nullptr);
    Corvane *corvane = g_pCorvane;
    center->addObserver(
        corvane, [corvane](const DRNotification &n) { corvane->eraseNotification(n); },
        kDREraseStatusChangedNotification, erase);
    ASSERT_TRUE(erase->start());
    ASSERT_TRUE(WaitFor([&] { return center->observerCount() == 0; }));
    EXPECT_EQ(erase->status().state, kDRStatusStateDone) << erase->status().error.toStdString();
    EXPECT_EQ(log.count("==========DRStatusStateKey==========: DRStatusStateDone"), 1u);
    EXPECT_EQ(ReadFile(medium("RW")), "");
}

} // namespace
