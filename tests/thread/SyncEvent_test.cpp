// The event's waits, watched step by step through the program's own usleep (PollSteps.h): how
// long a poll step is and how many a wait takes are the event's own timing, checked by count and
// length rather than by the clock, so that a loaded machine cannot change the outcome.
#include "PollSteps.h"
#include "SyncEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace
{

using Clock = std::chrono::steady_clock;

// The poll step, in microseconds: a wait looks at the flag once every 10 ms.
const useconds_t kPollStepUs = 10000;

struct EventCloser {
    void operator()(SyncEvent *e) const { SyncCloseEvent(e); }
};
using EventPtr = std::unique_ptr<SyncEvent, EventCloser>;

EventPtr MakeEvent(unsigned manualReset, unsigned initialState)
{
    return EventPtr(SyncCreateEvent(nullptr, manualReset, initialState, L"ignored"));
}

void ExpectPollSteps(const std::vector<PollSteps::Step> &steps)
{
    for (const PollSteps::Step &step : steps)
        EXPECT_EQ(kPollStepUs, step.length);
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
        PollSteps::Reset();
        EXPECT_EQ(c.result, e->Wait(0));
        EXPECT_TRUE(PollSteps::Taken().empty()) << "a zero wait slept";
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
    EventPtr e = MakeEvent(1, 0);
    PollSteps::Reset();
    const auto start = Clock::now();
    ASSERT_EQ(-1, e->Wait(25));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(25)) << "returned before its time";
    const std::vector<PollSteps::Step> steps = PollSteps::Taken();
    ExpectPollSteps(steps);
    // Each step sleeps at least its 10 ms, so three of them pass the 25 ms: a wait that sleeps
    // again once its time has passed takes a fourth.
    EXPECT_GE(steps.size(), 1u);
    EXPECT_LE(steps.size(), 3u) << "the wait went on polling after its time";
}

TEST(SyncEvent, WaitReturnsWithinAPollStepOfTheSet)
{
    EventPtr e = MakeEvent(1, 0);
    PollSteps::Reset();
    int result = 1;
    bool polling = false;
    {
        // The set comes while the waiter is held inside its first step.
        PollSteps::Hold hold;
        std::thread waiter([&] { result = e->Wait(60000); });
        polling = PollSteps::WaitFor([] { return !PollSteps::Taken().empty(); });
        e->SetEvent();
        hold.Release();
        waiter.join();
    }
    ASSERT_TRUE(polling) << "the waiter never polled";
    EXPECT_EQ(0, result);
    const std::vector<PollSteps::Step> steps = PollSteps::Taken();
    ExpectPollSteps(steps);
    EXPECT_EQ(1u, steps.size()) << "the wait slept again after the set";
}

TEST(SyncEvent, OneSetOfAnAutoResetEventReleasesOneWaiter)
{
    EventPtr e = MakeEvent(0, 0);
    PollSteps::Reset();
    std::atomic<int> released{0};
    auto waiter = [&] {
        if (e->Wait(60000) == 0)
            ++released;
    };
    std::thread a(waiter), b(waiter);
    // Once both have begun a step both are polling, where a test-then-reset would let both
    // through one set.
    const bool bothPolling =
        PollSteps::WaitFor([] { return PollSteps::Threads(PollSteps::Taken()) == 2; });
    e->SetEvent();
    const bool oneReleased = PollSteps::WaitFor([&] { return released.load() > 0; });
    // The other one looks at the flag again (between two steps begun from now on) and stays.
    const size_t before = PollSteps::Taken().size();
    const bool otherLooked = PollSteps::WaitFor(
        [&] { return PollSteps::Taken().size() >= before + 2 || released.load() > 1; });
    const int releasedByOneSet = released.load();
    const uint32_t flagAfterOneSet = e->m_bSignaled.load();
    // A second set lets the other one go.
    e->SetEvent();
    a.join();
    b.join();
    ASSERT_TRUE(bothPolling && oneReleased && otherLooked);
    EXPECT_EQ(1, releasedByOneSet);
    EXPECT_EQ(0u, flagAfterOneSet) << "the set was not consumed";
    EXPECT_EQ(2, released.load());
    EXPECT_EQ(0u, e->m_bSignaled.load());
}

} // namespace
