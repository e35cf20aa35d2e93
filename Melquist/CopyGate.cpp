#include "CopyGate.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace melquist::gate
{

namespace
{

struct Waiter {
    uint64_t done;
    const std::atomic<bool> *cancel;
};

struct Gate {
    std::mutex lock;
    std::condition_variable changed; // held copies and waiting tests both wait on it
    std::atomic<bool> armed{false};  // a hold is set; written under lock
    uint64_t holdAt = 0;
    uint64_t heldBytes = 0;
    int running = 0;
    int paused = 0;
    std::vector<const Waiter *> waiters;

    bool holds(const Waiter &w) const
    {
        return armed.load() && w.done >= holdAt && !w.cancel->load();
    }
    int state() const
    {
        if (running == 0)
            return MQ_TEST_IDLE;
        if (std::any_of(waiters.begin(), waiters.end(),
                        [this](const Waiter *w) { return holds(*w); }))
            return MQ_TEST_HELD;
        return paused >= running ? MQ_TEST_PAUSED : MQ_TEST_RUNNING;
    }
    template <class Change> void update(Change change)
    {
        {
            std::lock_guard<std::mutex> g(lock);
            change();
        }
        changed.notify_all();
    }
};

// Never destroyed: copy threads may still pass it while the process ends.
Gate &gate()
{
    static Gate *const g = new Gate;
    return *g;
}

} // namespace

void Started()
{
    gate().update([] { ++gate().running; });
}

void Ended()
{
    gate().update([] { --gate().running; });
}

void Pausing(bool paused)
{
    gate().update([paused] { gate().paused += paused ? 1 : -1; });
}

void Wake()
{
    gate().update([] {});
}

void Pass(uint64_t done, const std::atomic<bool> &cancel)
{
    Gate &g = gate();
    if (!g.armed.load())
        return;
    const Waiter self{done, &cancel};
    std::unique_lock<std::mutex> l(g.lock);
    if (!g.holds(self))
        return;
    g.heldBytes = done;
    g.waiters.push_back(&self);
    g.changed.notify_all();
    g.changed.wait(l, [&] { return !g.holds(self); });
    g.waiters.erase(std::find(g.waiters.begin(), g.waiters.end(), &self));
}

} // namespace melquist::gate

using melquist::gate::gate;

extern "C" {

__attribute__((visibility("default"))) void MQTestHoldAt(uint64_t bytes)
{
    gate().update([bytes] {
        gate().holdAt = bytes;
        gate().armed.store(true);
    });
}

__attribute__((visibility("default"))) void MQTestReleaseHold(void)
{
    gate().update([] { gate().armed.store(false); });
}

__attribute__((visibility("default"))) int MQTestWaitStill(int timeoutMs)
{
    auto &g = gate();
    std::unique_lock<std::mutex> l(g.lock);
    g.changed.wait_for(l, std::chrono::milliseconds(std::max(timeoutMs, 0)),
                       [&g] { return g.state() != MQ_TEST_RUNNING; });
    return g.state();
}

__attribute__((visibility("default"))) uint64_t MQTestHeldBytes(void)
{
    std::lock_guard<std::mutex> l(gate().lock);
    return gate().heldBytes;
}

} // extern "C"
