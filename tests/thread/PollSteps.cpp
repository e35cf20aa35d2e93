/*
 * Replaces usleep so that each call in the process first logs its thread and length in one shared
 * log, guarded by one mutex, and then sleeps. Tests clear and read that log through Reset and
 * Taken. While a Hold lives, a step that has begun waits under the log's lock until Release clears
 * the flag and wakes it.
 */
#include "PollSteps.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>

#include <time.h>

namespace
{

struct Log {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<PollSteps::Step> steps;
    bool holding = false;
};

// Never destroyed: a thread may still poll while the program ends.
Log &TheLog()
{
    static Log *const log = new Log;
    return *log;
}

} // namespace

extern "C" int usleep(useconds_t us)
{
    Log &log = TheLog();
    {
        std::unique_lock<std::mutex> g(log.lock);
        log.steps.push_back({std::this_thread::get_id(), us});
        log.changed.notify_all();
        // The step is logged before this wait, so a test can see it and act while the step is
        // held.
        log.changed.wait(g, [&log] { return !log.holding; });
    }
    // For example, 1500000 µs becomes 1 s and 500000000 ns.
    timespec left{static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000};
    // After a signal, nanosleep leaves the remaining time in left, so the step still sleeps its
    // full length.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
    return 0;
}

namespace PollSteps
{

void Reset()
{
    std::lock_guard<std::mutex> g(TheLog().lock);
    TheLog().steps.clear();
}

std::vector<Step> Taken()
{
    std::lock_guard<std::mutex> g(TheLog().lock);
    return TheLog().steps;
}

size_t Threads(const std::vector<Step> &steps)
{
    std::set<std::thread::id> threads;
    for (const Step &step : steps)
        threads.insert(step.thread);
    return threads.size();
}

bool WaitFor(const std::function<bool()> &done)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

Hold::Hold()
{
    std::lock_guard<std::mutex> g(TheLog().lock);
    TheLog().holding = true;
}

void Hold::Release()
{
    {
        std::lock_guard<std::mutex> g(TheLog().lock);
        TheLog().holding = false;
    }
    TheLog().changed.notify_all();
}

} // namespace PollSteps
