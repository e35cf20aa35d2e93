#include "SyncEvent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace
{

using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Scheduling noise on a busy machine on top of the 10 ms polling step. A wait is measured up to
// three times and the best run is judged, so a stray delay does not fail the test while a wait
// that polls too seldom still does.
const long long kPollStepMs = 10;
const long long kSlackMs = 40;
const int kAttempts = 3;

struct EventCloser {
    void operator()(SyncEvent *e) const { SyncCloseEvent(e); }
};
using EventPtr = std::unique_ptr<SyncEvent, EventCloser>;

EventPtr MakeEvent(unsigned manualReset, unsigned initialState)
{
    return EventPtr(SyncCreateEvent(nullptr, manualReset, initialState, L"ignored"));
}

TEST(SyncEvent, ZeroWaitTestsWithoutWaiting)
{
    struct Case {
        unsigned manualReset;
        unsigned initialState;
        int result;
        uint32_t signaledAfter;
    };
    const Case cases[] = {
        {1, 1, 0, 1},  // manual reset stays signalled through a successful wait
        {0, 1, 0, 0},  // auto reset is consumed by it
        {1, 0, -1, 0}, // not signalled: -1 at once
        {0, 0, -1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "manual " << c.manualReset << " initial " << c.initialState);
        EventPtr e = MakeEvent(c.manualReset, c.initialState);
        const auto start = Clock::now();
        EXPECT_EQ(c.result, e->Wait(0));
        EXPECT_LT(MsSince(start), kPollStepMs);
        EXPECT_EQ(c.signaledAfter, e->m_bSignaled.load());
        EXPECT_EQ(c.signaledAfter ? 0 : -1, e->Wait(0)) << "a second look sees what the first left";
    }
}

TEST(SyncEvent, SetAndResetChangeWhatWaitSees)
{
    EventPtr e = MakeEvent(1, 0);
    e->SetEvent();
    EXPECT_EQ(0, e->Wait(0));
    e->ResetEvent();
    EXPECT_EQ(-1, e->Wait(0));
    SyncCloseEvent(nullptr);
}

TEST(SyncEvent, TimedWaitOnAnUnsetEventTimesOutAfterItsTime)
{
    long long best = -1;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        EventPtr e = MakeEvent(1, 0);
        const auto start = Clock::now();
        ASSERT_EQ(-1, e->Wait(25));
        const long long elapsed = MsSince(start);
        ASSERT_GE(elapsed, 25) << "returned before its time-out";
        best = best < 0 ? elapsed : std::min(best, elapsed);
        if (best <= 25 + kPollStepMs + kSlackMs)
            break;
    }
    EXPECT_LE(best, 25 + kPollStepMs + kSlackMs);
}

TEST(SyncEvent, WaitReturnsWithinAPollStepOfTheSet)
{
    long long bestLateness = -1;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        EventPtr e = MakeEvent(1, 0);
        std::atomic<long long> setAt{-1};
        const auto start = Clock::now();
        std::thread setter([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            setAt = MsSince(start);
            e->SetEvent();
        });
        const int result = e->Wait(1000);
        const long long returnedAt = MsSince(start);
        setter.join();
        ASSERT_EQ(0, result);
        ASSERT_GE(returnedAt, setAt.load());
        const long long lateness = returnedAt - setAt.load();
        bestLateness = bestLateness < 0 ? lateness : std::min(bestLateness, lateness);
        if (bestLateness <= kPollStepMs + kSlackMs)
            break;
    }
    EXPECT_LE(bestLateness, kPollStepMs + kSlackMs);
}

TEST(SyncEvent, OneSetOfAnAutoResetEventReleasesOneWaiter)
{
    EventPtr e = MakeEvent(0, 0);
    std::atomic<int> released{0};
    std::atomic<int> timedOut{0};
    auto waiter = [&] { (e->Wait(400) == 0 ? released : timedOut)++; };
    std::thread a(waiter), b(waiter);
    // Gives both waiters time to be polling when the set comes, where a test-then-reset would let
    // both through; the count holds whenever they start.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    e->SetEvent();
    a.join();
    b.join();
    EXPECT_EQ(1, released.load());
    EXPECT_EQ(1, timedOut.load());
    EXPECT_EQ(0u, e->m_bSignaled.load());
}

} // namespace
